#!/usr/bin/env bash
# The corpus sweeps of the tests over every file of the corpus, not the sample the tests take:
# each sweep in a process of its own, with its time.
#
#   bench/barridos.sh [PATRON]     (a shell pattern over the names below; default all of them)
#
# A test that sweeps the corpus takes its files from prueba::corpus(); PLUMARA_CORPUS_COMPLETO=1
# gives it every file. A new sweep goes in the list below.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$raiz/build"
cmake --build "$build" -j4 --target pruebas_motor pruebas_app >/dev/null

motor=(
    Analisis.TextoDeCadaTramoComoElDePdfium
    'AnotacionesCorpus.*'
    Anotaciones.ElCorpusSeListaYSeEdita
    Capas.ElCorpusNoRompeNada
    CensuraFugas.CorpusConUnaZonaEnMedio
    'ContenidoCorpus.*'
    Convertir.BarridoDelCorpus
    Adjuntos.ElCorpusNoRompeNada
    Marcadores.ElCorpusNoRompeNada
    Propiedades.CorpusSinFallos
    FirmaCampos.CorpusSinFallosAjenos
    FirmaValidacion.CorpusSinFallosNiCuelgues
    'FormulariosCorpus.*'
    FuentesInfo.CoincideConPdffontsEnElCorpus
    Guardia.ReferenciasCruzadasInverosimiles
    'ImagenesCorpus.*'
    Limpiar.CorpusSinFallos
    Comprimir.CorpusSinFallos
    Optimizar.CorpusSinFallos
    Etiquetas.CorpusSinFallos
    Paginas.ElCorpusNoRompeNadaYLosErroresSonTexto
    Seguridad.ElCorpusNoRompeNada
)
app=(
    Parrafos.CorpusSinFallosNiBloqueos
    Ordenes.CorpusAbreLeeYGuarda
)
export PLUMARA_CORPUS_COMPLETO=1
estado=0
correr() {
    local binario="$1" filtro="$2"
    if [ -n "${FILTRO:-}" ] && ! [[ "$filtro" == $FILTRO ]]; then return; fi
    local t0=$SECONDS
    if "$binario" --gtest_filter="$filtro" --gtest_brief=1 >/tmp/barrido.$$ 2>&1; then
        printf '%-50s %6d s  bien\n' "$filtro" $((SECONDS - t0))
    else
        printf '%-50s %6d s  FALLA\n' "$filtro" $((SECONDS - t0))
        tail -40 /tmp/barrido.$$
        estado=1
    fi
}
FILTRO="${1:-}"
for f in "${motor[@]}"; do correr "$build/motor/tests/pruebas_motor" "$f"; done
for f in "${app[@]}"; do correr "$build/tests/pruebas_app" "$f"; done
rm -f /tmp/barrido.$$
exit $estado
