// TLS in front of a loopback HTTP service: a throw-away CA and a server certificate for one host
// name, made with openssl in a temporary folder, and a TLS listener on a free loopback port that
// passes every connection through to the service. The desktop program reaches it through its
// update test switches (trusted roots from the CA file, the host name mapped to the port).
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer, type TLSSocket } from 'node:tls';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface TlsFront {
  /** "https://<host>" */
  origin: string;
  host: string;
  port: number;
  caFile: string;
  stop(): Promise<void>;
}

export async function startTlsFront(host: string, targetPort: number): Promise<TlsFront> {
  const dir = await mkdtemp(join(tmpdir(), 'qor-tls-front-'));
  const file = (name: string) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  try {
    await run('openssl', ['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2', '-subj', '/CN=qor e2e CA']);
    await run('openssl', ['req', ...ec, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', `/CN=${host}`]);
    await writeFile(
      file('server.ext'),
      `subjectAltName=DNS:${host}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n`,
    );
    await run('openssl', [
      'x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
      '-out', file('server.pem'), '-days', '2', '-extfile', file('server.ext'),
    ]);
  } catch (err) {
    await rm(dir, { recursive: true, force: true });
    throw err;
  }

  const sockets = new Set<Socket>();
  const server = createServer({ key: await readFile(file('server.key')), cert: await readFile(file('server.pem')) }, (client: TLSSocket) => {
    const upstream = connect(targetPort, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.once('close', () => sockets.delete(s));
      s.on('error', () => {
        client.destroy();
        upstream.destroy();
      });
    }
    client.pipe(upstream).pipe(client);
  });
  server.on('tlsClientError', () => undefined);
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const port = (server.address() as { port: number }).port;
  return {
    origin: `https://${host}`,
    host,
    port,
    caFile: file('ca.pem'),
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/** The desktop program's switches that send its update session to `front`. */
export function updateSwitches(front: TlsFront): string[] {
  return [
    `--update-endpoint=${front.origin}/desktop-updates/windows-x86_64.json`,
    `--update-service-origin=${front.origin}`,
    `--update-ca-file=${front.caFile}`,
    `--update-connect-to=${front.host}:443:127.0.0.1:${front.port}`,
  ];
}
