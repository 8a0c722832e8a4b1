#!/usr/bin/env bash
# Fails when an area's private header (<area>_interno.h) is included from outside that area: only
# the files of the same folder whose name starts with the area, and the area's own tests, may.
set -euo pipefail
raiz="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$raiz"
fallos=0
while IFS= read -r -d '' archivo; do
    while IFS= read -r cabecera; do
        area="$(basename "$cabecera" _interno.h)"
        carpeta="$(dirname "$cabecera")"          # motor, motor/firma …
        carpeta="${carpeta/#motor/motor\/src}"
        nombre="$(basename "$archivo")"
        case "$nombre" in "$area".* | "$area"_*) ;; *) nombre="" ;; esac
        if [ -n "$nombre" ]; then
            [ "$(dirname "$archivo")" = "$carpeta" ] && continue
            case "$archivo" in motor/tests/* | tests/*) continue ;; esac
        fi
        echo "$archivo incluye «$cabecera», privada de «$area»" >&2
        fallos=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*_interno\.h\)".*/\1/p' "$archivo")
done < <(find motor src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit "$fallos"
