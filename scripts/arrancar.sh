#!/usr/bin/env bash
# Installs what is missing, builds, and starts Plumara (under Xvfb when there is no display).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/compilar.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$raiz/build/src/plumara" "$@"
fi
exec "$raiz/build/src/plumara" "$@"
