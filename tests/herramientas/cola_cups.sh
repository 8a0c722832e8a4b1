#!/usr/bin/env bash
# The real print queue of the tests: `cola.sh preparar ESTADO` starts the CUPS scheduler unless it
# already runs and adds the PDF queue PlumaraPDF (cups-pdf) as the default destination;
# `cola.sh quitar ESTADO` undoes exactly what preparar did. ESTADO is a file where preparar notes
# what it changed. Only as root: otherwise the tests use stand-ins for the CUPS tools.
set -uo pipefail

accion="${1:?preparar o quitar}"
estado="${2:?archivo de estado}"
COLA=PlumaraPDF
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

planificador_en_marcha() {
    LANG=C LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"
}

preparar() {
    : > "$estado"
    if [ "$(id -u)" -ne 0 ]; then
        echo "sin root: la cola real de CUPS no se prepara; las pruebas usan sustitutos de lpstat, lpoptions y lp"
        return 0
    fi
    for p in cupsd lpadmin lpstat cupsenable; do
        if ! command -v "$p" >/dev/null && [ ! -x "/usr/sbin/$p" ]; then
            echo "falta $p (paquete cups): la cola real no se prepara"
            return 0
        fi
    done
    if [ ! -f "$PPD" ]; then
        echo "falta $PPD (paquete printer-driver-cups-pdf): la cola real no se prepara"
        return 0
    fi
    export PATH="$PATH:/usr/sbin"
    if ! planificador_en_marcha; then
        mkdir -p /run/cups
        setsid cupsd -f </dev/null >/dev/null 2>&1 &
        echo "pid=$!" >> "$estado"
        for _ in $(seq 100); do
            planificador_en_marcha && break
            sleep 0.2
        done
        if ! planificador_en_marcha; then
            echo "cupsd no arrancó"
            return 1
        fi
    fi
    local antes
    antes="$(LANG=C LC_ALL=C lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')"
    [ -n "$antes" ] && [ "$antes" != "$COLA" ] && echo "predeterminada=$antes" >> "$estado"
    if ! LANG=C LC_ALL=C lpstat -p "$COLA" >/dev/null 2>&1; then
        lpadmin -p "$COLA" -E -v cups-pdf:/ -P "$PPD" || return 1
        echo "cola=$COLA" >> "$estado"
    fi
    lpadmin -d "$COLA" && cupsenable "$COLA" && cupsaccept "$COLA" || return 1
    echo "lista=1" >> "$estado"
    echo "cola $COLA lista"
}

quitar() {
    [ -f "$estado" ] || return 0
    export PATH="$PATH:/usr/sbin"
    local pid="" cola="" predeterminada=""
    pid="$(sed -n 's/^pid=//p' "$estado")"
    cola="$(sed -n 's/^cola=//p' "$estado")"
    predeterminada="$(sed -n 's/^predeterminada=//p' "$estado")"
    if [ -n "$cola" ]; then
        cancel -a "$cola" 2>/dev/null
        lpadmin -x "$cola"
    else
        # The queue was there before: leave it as the tests found it, accepting and enabled.
        grep -q '^lista=1' "$estado" && cupsenable "$COLA" 2>/dev/null
    fi
    [ -n "$predeterminada" ] && lpadmin -d "$predeterminada"
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -f "$estado"
    return 0
}

case "$accion" in
preparar) preparar ;;
quitar) quitar ;;
*)
    echo "acción desconocida: $accion"
    exit 2
    ;;
esac
