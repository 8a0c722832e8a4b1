// A loopback HTTPS server for the update tests. Arguments: certificate, key and a routes file
// (JSON, read again on every request): path → { estado, archivo | texto, sin_largo, ubicacion,
// trozo, pausa (milliseconds between pieces) }. Every request's address is appended to "<routes file>.log". Each line read on standard
// input is answered with the port; the server ends with its input.
import fs from 'node:fs';
import https from 'node:https';
import readline from 'node:readline';

const [certificado, clave, rutas] = process.argv.slice(2);

const servidor = https.createServer(
  { cert: fs.readFileSync(certificado), key: fs.readFileSync(clave) },
  (peticion, respuesta) => {
    fs.appendFileSync(`${rutas}.log`, `${peticion.url}\n`);
    let tabla = {};
    try {
      tabla = JSON.parse(fs.readFileSync(rutas, 'utf8'));
    } catch {}
    const r = tabla[peticion.url] ?? tabla[peticion.url.split('?')[0]];
    if (!r) {
      respuesta.writeHead(404, { 'Content-Length': 0 });
      respuesta.end();
      return;
    }
    if (r.ubicacion) {
      respuesta.writeHead(r.estado ?? 302, { Location: r.ubicacion, 'Content-Length': 0 });
      respuesta.end();
      return;
    }
    const cuerpo = r.archivo ? fs.readFileSync(r.archivo) : Buffer.from(r.texto ?? '');
    const estado = r.estado ?? 200;
    if (estado === 204) {
      respuesta.writeHead(204);
      respuesta.end();
      return;
    }
    respuesta.writeHead(estado, r.sin_largo ? {} : { 'Content-Length': cuerpo.length });
    // In pieces, each after the previous has left, so the client sees several chunks.
    const paso = r.trozo ?? 32768;
    let i = 0;
    const enviar = () => {
      if (i >= cuerpo.length) {
        respuesta.end();
        return;
      }
      const trozo = cuerpo.subarray(i, i + paso);
      i += paso;
      respuesta.write(trozo, () => setTimeout(enviar, r.pausa ?? 1));
    };
    enviar();
  },
);

servidor.listen(0, '127.0.0.1', () => {
  const lineas = readline.createInterface({ input: process.stdin });
  lineas.on('line', () => process.stdout.write(`${servidor.address().port}\n`));
  lineas.on('close', () => process.exit(0));
});
