// The desktop release that dev-service offers: a stand-in installer (a Windows executable header
// and filler) of the asked size, signed at start-up, and the release manifest naming it.
import { randomBytes } from 'node:crypto';
import { readSecretKey, signData } from './minisign.ts';

export interface ReleaseOptions {
  /** The https origin that the manifest's download address names. */
  origin: string;
  version: string;
  bytes: number;
  /** Text of the minisign secret-key file. */
  keyText: string;
  /** Serve other bytes than the signed ones (tests of the verification). */
  tampered?: boolean;
  /** Milliseconds between 64 KiB steps of the installer download (0: at once). */
  paceMs?: number;
}

export interface Release {
  manifest: Record<string, unknown>;
  /** The path under which the installer is served. */
  installerPath: string;
  installer: Buffer;
  paceMs: number;
}

export const MANIFEST_PATH = '/desktop-updates/windows-x86_64.json';
export const MAX_INSTALLER_BYTES = 134217728;

export function buildRelease(opts: ReleaseOptions): Release {
  if (!/^https:\/\/[^/?#@\s]+$/.test(opts.origin)) throw new Error(`release origin must be an https origin: ${opts.origin}`);
  if (!/^[0-9]+\.[0-9]+\.[0-9]+$/.test(opts.version)) throw new Error(`release version must read x.y.z: ${opts.version}`);
  if (!Number.isSafeInteger(opts.bytes) || opts.bytes < 64 || opts.bytes > MAX_INSTALLER_BYTES) {
    throw new Error(`release size must be 64 to ${MAX_INSTALLER_BYTES} bytes: ${opts.bytes}`);
  }
  const key = readSecretKey(opts.keyText);
  const installer = randomBytes(opts.bytes);
  installer.write('MZ', 0, 'latin1');
  const name = `qor-studio-${opts.version}-update.nsis.exe`;
  const signature = signData(key, installer, `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}`);
  if (opts.tampered) installer[installer.length - 1] ^= 0xff;
  const installerPath = `/downloads/windows/${name}`;
  return {
    manifest: {
      version: opts.version,
      notes: `QOR STUDIO ${opts.version}`,
      pub_date: new Date().toISOString(),
      bytes: opts.bytes,
      platforms: {
        'windows-x86_64': {
          url: `${opts.origin}${installerPath}`,
          signature: Buffer.from(signature, 'utf8').toString('base64'),
        },
      },
    },
    installerPath,
    installer,
    paceMs: opts.paceMs ?? 0,
  };
}
