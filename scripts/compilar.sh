#!/usr/bin/env bash
# Installs what is missing and builds everything into build/.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/preparar.sh"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -Wno-dev >/dev/null
cmake --build "$raiz/build"
