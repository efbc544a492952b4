// The release manifest of the desktop program and its installer download.
import type { ServerResponse } from 'node:http';
import type { App } from '../http/server.ts';
import { MANIFEST_PATH, type Release } from '../releases/release.ts';

const STEP = 64 * 1024;

function sendInstaller(release: Release, res: ServerResponse, headOnly: boolean): void {
  const { installer, paceMs } = release;
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': String(installer.length),
    'Cache-Control': 'no-store',
  });
  if (headOnly) return void res.end();
  if (paceMs <= 0) return void res.end(installer);
  let offset = 0;
  let timer: NodeJS.Timeout | null = null;
  res.once('close', () => timer && clearTimeout(timer));
  const step = () => {
    timer = null;
    if (res.destroyed) return;
    const end = Math.min(offset + STEP, installer.length);
    const last = end === installer.length;
    const chunk = installer.subarray(offset, end);
    offset = end;
    if (last) return void res.end(chunk);
    res.write(chunk);
    timer = setTimeout(step, paceMs);
  };
  step();
}

export function registerDesktopUpdates(app: App, release: Release): void {
  app.route('GET', MANIFEST_PATH, () => ({ status: 200, body: release.manifest }));
  app.route('GET', release.installerPath, (ctx) => ({ send: (res) => sendInstaller(release, res, ctx.method === 'HEAD') }));
}
