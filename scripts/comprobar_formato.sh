#!/usr/bin/env bash
# Fails when a C++ file is not as clang-format-14 writes it with the repository's .clang-format.
# Without clang-format-14 the check is skipped (exit 77).
set -euo pipefail
raiz="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$raiz"
formateador="$(command -v clang-format-14 || true)"
if [ -z "$formateador" ]; then
    echo "no está clang-format-14: no se comprueba el formato" >&2
    exit 77
fi
find motor src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r "$formateador" --style=file --dry-run --Werror
