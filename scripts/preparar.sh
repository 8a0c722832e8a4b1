#!/usr/bin/env bash
# Installs on Debian 12 whatever the build and the tests need and is not there yet.
# Silent when everything is already installed.
set -euo pipefail

PAQUETES=(
    # compilación
    cmake ninja-build g++ pkg-config git ca-certificates
    # motor
    libqpdf-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libxml2-dev zlib1g-dev
    libbrotli-dev libfreetype-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
    libwebp-dev libfontconfig-dev libicu-dev libdeflate-dev
    # firma con tokens y tarjetas (PKCS#11 por p11-kit; token de software y pkcs11-tool en las pruebas)
    libp11-kit-dev softhsm2 opensc
    # actualizaciones: paquetes firmados (minisign firma los de las pruebas)
    libarchive-dev minisign
    # fuentes: las propias del programa, las de las pruebas y los oráculos de subconjuntos
    fonts-liberation2 fonts-noto-core fonts-dejavu-core fonttools libharfbuzz-bin
    # japonés con contornos TrueType (las caras CJK de Noto son CFF y no sirven de sustitutas)
    fonts-ipafont-gothic fonts-ipafont-mincho
    # escritorio
    libgtk-3-dev libwebkit2gtk-4.1-dev
    # aislamiento del proceso web
    bubblewrap xdg-dbus-proxy
    # pruebas y mediciones
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qpdf poppler-utils mupdf-tools libxml2-utils xvfb xauth webkit2gtk-driver dbus-daemon
    libjpeg-turbo-progs libtiff-tools webp pngcheck xclip libxtst-dev openssl libnss3-tools
    pango1.0-tools
    # formato del código, comprobado con las pruebas
    clang-format-14
    # comprobación de los archivos de oficina exportados
    libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
    # reconocimiento de texto (OCR) con los modelos de castellano e inglés
    tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng
    # impresión: las herramientas de CUPS y una cola que escribe PDF para las pruebas
    cups printer-driver-cups-pdf
)

faltan=()
for p in "${PAQUETES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        faltan+=("$p")
    fi
done

# Node.js may come from outside Debian (a newer npm); Debian's is only a fallback.
if ! command -v npm >/dev/null 2>&1; then
    faltan+=(nodejs npm)
fi

if [ ${#faltan[@]} -gt 0 ]; then
    echo "Instalando: ${faltan[*]}"
    sudo_=""
    if [ "$(id -u)" -ne 0 ]; then sudo_="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo_ apt-get update -qq >/dev/null
    $sudo_ apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
fi
