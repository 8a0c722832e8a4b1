#!/usr/bin/env bash
# Fills the program's own fonts folder (the one given as the only argument): Liberation and Noto
# from Debian's packages, Source Sans 3 and Source Serif 4 from their pinned npm packages, in
# regular, italic, bold and bold italic, each family with its licence. Does nothing when the folder
# already holds this set.
set -euo pipefail

SANS="source-sans@3.52.0"
SANS_SHA256="49cf78ddd79b436591ee696785222b54ff28102922e3d3df297fe382d7fdfa88"
SERIF="source-serif@4.5.1"
SERIF_SHA256="19a448df98f4aa777de3452b0a1e29aa7ffe29252fe552c8a2d2531702d80746"
MARCA="1 $SANS_SHA256 $SERIF_SHA256"

destino="${1:?uso: fuentes.sh CARPETA}"
if [ "$(cat "$destino/.conjunto" 2>/dev/null)" = "$MARCA" ]; then
    exit 0
fi
mkdir -p "$destino"

copiar_debian() { # carpeta del paquete, documentación, familia, estilos…
    local origen="$1" doc="$2" familia="$3"
    shift 3
    for estilo in "$@"; do
        cp "$origen/$familia-$estilo.ttf" "$destino/"
    done
    cp "$doc/copyright" "$destino/$familia.LICENCIA"
}
for f in LiberationSans LiberationSerif LiberationMono; do
    copiar_debian /usr/share/fonts/truetype/liberation2 /usr/share/doc/fonts-liberation2 "$f" \
        Regular Italic Bold BoldItalic
done
for f in NotoSans NotoSerif; do
    copiar_debian /usr/share/fonts/truetype/noto /usr/share/doc/fonts-noto-core "$f" \
        Regular Italic Bold BoldItalic
done

cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumara"
mkdir -p "$cache"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
desde_npm() { # paquete, suma, familia
    local paquete="$1" suma="$2" familia="$3" tarball="$cache/$3-$2.tgz"
    if [ ! -f "$tarball" ] || ! echo "$suma  $tarball" | sha256sum --check --status; then
        (cd "$tmp" && npm pack --silent "$paquete" >/dev/null)
        mv "$tmp"/*.tgz "$tarball.part"
        if ! echo "$suma  $tarball.part" | sha256sum --check --status; then
            rm -f "$tarball.part"
            echo "fuentes.sh: el paquete $paquete no tiene la suma SHA-256 esperada" >&2
            exit 1
        fi
        mv "$tarball.part" "$tarball"
    fi
    local archivos=()
    for estilo in Regular It Bold BoldIt; do
        archivos+=("package/TTF/$familia-$estilo.ttf")
    done
    tar -xzf "$tarball" -C "$tmp" package/LICENSE.md "${archivos[@]}"
    cp "${archivos[@]/#/$tmp/}" "$destino/"
    cp "$tmp/package/LICENSE.md" "$destino/$familia.LICENCIA"
}
desde_npm "$SANS" "$SANS_SHA256" SourceSans3
desde_npm "$SERIF" "$SERIF_SHA256" SourceSerif4
echo "$MARCA" > "$destino/.conjunto"
