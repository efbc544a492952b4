export interface Options {
  port: number;
  db: string;
  host: string;
  seed: 'demo' | null;
  demoPassword: string | null;
  testFaults: boolean;
  uiDist: string | null;
  accessTtlSeconds: number | null;
  publicOrigin: string | null;
  allowedHosts: string[];
  /** The desktop release offered under the update endpoint. */
  release: {
    origin: string | null;
    version: string;
    bytes: number;
    paceMs: number;
    tampered: boolean;
    keyFile: string | null;
  };
}

export const USAGE =
  'usage: npm run service -- --port <port> --db <file> [--seed demo] [--demo-password <text>] [--host <addr>]\n' +
  '                          [--test-faults] [--ui-dist <dir>] [--access-ttl <seconds>]\n' +
  '                          [--public-origin <http(s)://host[:port]>] [--allowed-host <name>]...\n' +
  '                          [--release-origin <https origin>] [--release-version <x.y.z>] [--release-bytes <n>]\n' +
  '                          [--release-pace-ms <ms>] [--release-tampered] [--release-key <minisign secret key>]';

/** Parses the command line; throws an Error with a readable message on bad input. */
export function parseArgs(argv: string[]): Options {
  const o: Options = {
    port: NaN,
    db: '',
    host: '127.0.0.1',
    seed: null,
    demoPassword: null,
    testFaults: false,
    uiDist: null,
    accessTtlSeconds: null,
    publicOrigin: null,
    allowedHosts: [],
    release: { origin: null, version: '0.1.33', bytes: 4 * 1024 * 1024, paceMs: 0, tampered: false, keyFile: null },
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    const value = () => {
      if (eq > 0) return arg.slice(eq + 1);
      const v = argv[++i];
      if (v === undefined) throw new Error(`${name} needs a value`);
      return v;
    };
    switch (name) {
      case '--port': {
        const v = value();
        if (!/^[0-9]{1,5}$/.test(v) || Number(v) > 65535) throw new Error(`--port: not a port number: ${v}`);
        o.port = Number(v);
        break;
      }
      case '--db':
        o.db = value();
        break;
      case '--host':
        o.host = value();
        break;
      case '--seed': {
        const v = value();
        if (v !== 'demo') throw new Error(`--seed: only "demo" is known, not ${v}`);
        o.seed = 'demo';
        break;
      }
      case '--demo-password':
        o.demoPassword = value();
        if (o.demoPassword.length < 8) throw new Error('--demo-password: at least 8 characters');
        break;
      case '--test-faults':
        o.testFaults = true;
        break;
      case '--ui-dist':
        o.uiDist = value();
        break;
      case '--access-ttl': {
        const v = value();
        if (!/^[1-9][0-9]{0,6}$/.test(v)) throw new Error(`--access-ttl: seconds expected, not ${v}`);
        o.accessTtlSeconds = Number(v);
        break;
      }
      case '--public-origin': {
        const v = value();
        let url: URL | null = null;
        try {
          url = new URL(v);
        } catch {
          url = null;
        }
        if (!url || !['http:', 'https:'].includes(url.protocol) || url.origin !== v.replace(/\/$/, '')) {
          throw new Error(`--public-origin: an origin such as https://studio.example:8443 expected, not ${v}`);
        }
        o.publicOrigin = url.origin;
        break;
      }
      case '--allowed-host': {
        const v = value();
        if (!/^([a-z0-9-]+\.)*[a-z0-9-]+$|^\[[0-9a-f:.]+\]$/i.test(v)) throw new Error(`--allowed-host: a host name expected, not ${v}`);
        o.allowedHosts.push(v);
        break;
      }
      case '--release-origin':
        o.release.origin = value();
        break;
      case '--release-version':
        o.release.version = value();
        break;
      case '--release-bytes': {
        const v = value();
        if (!/^[1-9][0-9]{0,8}$/.test(v)) throw new Error(`--release-bytes: a byte count expected, not ${v}`);
        o.release.bytes = Number(v);
        break;
      }
      case '--release-pace-ms': {
        const v = value();
        if (!/^[0-9]{1,4}$/.test(v)) throw new Error(`--release-pace-ms: milliseconds expected, not ${v}`);
        o.release.paceMs = Number(v);
        break;
      }
      case '--release-tampered':
        o.release.tampered = true;
        break;
      case '--release-key':
        o.release.keyFile = value();
        break;
      default:
        throw new Error(`unknown argument: ${arg}`);
    }
  }
  if (Number.isNaN(o.port)) throw new Error('--port is required');
  if (!o.db) throw new Error('--db is required');
  return o;
}
