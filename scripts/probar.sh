#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/compilar.sh"
cd "$raiz/build"
ctest --output-on-failure -j "$(nproc)" "$@"
