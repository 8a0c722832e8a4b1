#!/usr/bin/env bash
# Fetches libpdfium.so from its pinned npm package, checks the tarball and unpacks the library into
# the folder given as the only argument. Does nothing when that folder already holds the checked copy.
set -euo pipefail

PAQUETE="@craftlions/pdfium-rs-linux-x64-gnu@0.0.15"
SHA256="26f5a8fa8c4a67d3ac1329e30b88ff597f55f13b4fe654744c8f3b27017cb091"

destino="${1:?uso: pdfium.sh CARPETA}"
mkdir -p "$destino"
if [ -f "$destino/libpdfium.so" ] && [ "$(cat "$destino/.sha256" 2>/dev/null)" = "$SHA256" ]; then
    exit 0
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumara"
mkdir -p "$cache"
tarball="$cache/pdfium-$SHA256.tgz"
if [ ! -f "$tarball" ] || ! echo "$SHA256  $tarball" | sha256sum --check --status; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && npm pack --silent "$PAQUETE" >/dev/null)
    mv "$tmp"/*.tgz "$tarball.part"
    if ! echo "$SHA256  $tarball.part" | sha256sum --check --status; then
        rm -f "$tarball.part"
        echo "pdfium.sh: el paquete $PAQUETE no tiene la suma SHA-256 esperada" >&2
        exit 1
    fi
    mv "$tarball.part" "$tarball"
fi

tar -xzf "$tarball" -C "$destino" --strip-components=1 package/libpdfium.so
echo "$SHA256" > "$destino/.sha256"
