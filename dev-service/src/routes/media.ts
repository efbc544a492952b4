import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { App } from '../http/server.ts';
import { MediaFiles } from '../http/media.ts';
import { requireObject } from '../http/validate.ts';
import { badRequest } from '../http/errors.ts';

const here = dirname(fileURLToPath(import.meta.url));
/** The demo drawings and models shipped with the service. */
export const DEMO_MEDIA_DIR = resolve(here, '..', '..', 'media');

/** The sample STEP, IGES and STL files of the CAD kernel package, when it is installed. */
function kernelSamples(): Record<string, string> {
  try {
    const pkg = createRequire(import.meta.url).resolve('occt-import-js/package.json');
    return { 'occt-samples': join(dirname(pkg), 'test', 'testfiles') };
  } catch {
    return {};
  }
}

export function registerMedia(app: App, opts: { uiDist?: string | null; testFaults?: boolean; mediaDir?: string }): MediaFiles {
  const media = new MediaFiles({
    root: opts.mediaDir ?? DEMO_MEDIA_DIR,
    mounts: kernelSamples(),
    uiDist: opts.uiDist ?? null,
    testFaults: opts.testFaults,
  });
  app.raw((req, res, method, path) => media.handle(req, res, method, path));
  if (opts.testFaults) {
    // Tests switch the served kernel module to a tampered copy of the same length and back.
    app.route('PUT', '/api/test/media/', (ctx) => {
      const body = requireObject(ctx.body);
      if (typeof body.tamper_module !== 'boolean') throw badRequest('tamper_module: true или false.');
      media.tamperModule = body.tamper_module;
      return { body: { tamper_module: media.tamperModule } };
    });
  }
  return media;
}
