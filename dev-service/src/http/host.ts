const LOOPBACK_NAMES = ['localhost', '127.0.0.1', '[::1]'];
const WILDCARDS = new Set(['0.0.0.0', '::', '[::]']);

/** "host", "host:port", "[v6]" or "[v6]:port" → the lower-case host name ("[v6]" keeps its brackets). */
export function hostName(header: string): string | null {
  const text = header.trim().toLowerCase();
  if (text.startsWith('[')) {
    const end = text.indexOf(']');
    if (end < 0) return null;
    const rest = text.slice(end + 1);
    if (rest !== '' && !/^:[0-9]{1,5}$/.test(rest)) return null;
    return text.slice(0, end + 1);
  }
  const m = /^([a-z0-9.-]+)(?::[0-9]{1,5})?$/.exec(text);
  return m ? m[1] : null;
}

function bracketed(host: string): string {
  return host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
}

/**
 * Which Host headers the service answers: the loopback names, the address it listens on, the host of
 * its public origin and any configured names. Links the service builds use the public origin, never
 * the Host header of the request.
 */
export class HostCheck {
  private readonly names = new Set(LOOPBACK_NAMES);
  private configuredOrigin: string | null;
  private listenOrigin = 'http://127.0.0.1';

  constructor(publicOrigin: string | null, allowed: string[]) {
    this.configuredOrigin = null;
    if (publicOrigin !== null) {
      const url = new URL(publicOrigin);
      this.configuredOrigin = url.origin;
      this.names.add(url.hostname.toLowerCase());
    }
    for (const name of allowed) this.names.add(bracketed(name.trim().toLowerCase()));
  }

  listening(host: string, port: number): void {
    const name = bracketed(host.toLowerCase());
    if (!WILDCARDS.has(name)) this.names.add(name);
    this.listenOrigin = `http://${WILDCARDS.has(name) ? '127.0.0.1' : name}:${port}`;
  }

  get origin(): string {
    return this.configuredOrigin ?? this.listenOrigin;
  }

  accepts(header: string | undefined): boolean {
    if (header === undefined) return false;
    const name = hostName(header);
    return name !== null && this.names.has(name);
  }
}
