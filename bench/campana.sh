#!/usr/bin/env bash
# The long mutation campaign and the cost of the checks that bound PDFium's work.
#
#   bench/campana.sh [ARCHIVOS] [SEMILLA] [HILOS]     (default 20000 files, seed 41, 4 threads)
#
# First the campaign over the corpus through plumara-ordenes, every command that reads a
# document: totals per class of damage and per command (runs, answers, errors, slowest, most
# memory, faults), files per second, the highest peak memory and the slowest command (target: no
# command above 30 s or 2 GiB, no crash, no English text, no "ok" save that qpdf --check reads
# worse than its input).
# Then opening and page images over the corpus with the checks on and off, side by side (target:
# at most 10 % more).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$raiz/build"
corpus=""
for c in "$raiz/../shared/corpus/pdfjs" "$raiz/../../shared/corpus/pdfjs"; do
    if [ -d "$c" ]; then corpus="$(cd "$c" && pwd)"; break; fi
done
cmake --build "$build" -j4 --target plumara-campana plumara-ordenes bench_guardia >/dev/null

estado=0
echo "== campaña: ${1:-20000} archivos, semilla ${2:-41}, ${3:-4} hilos"
"$build/tests/plumara-campana" --ordenes "$build/tests/plumara-ordenes" --corpus "$corpus" \
    --archivos "${1:-20000}" --semilla "${2:-41}" --hilos "${3:-4}" || estado=1
echo
echo "== coste de la guardia"
"$build/bench/bench_guardia" || estado=1
exit $estado
