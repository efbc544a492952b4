import { App, type AppOptions } from './http/server.ts';
import { registerAuth } from './routes/auth.ts';
import { registerCabinet } from './routes/cabinet.ts';
import { registerDesktopUpdates } from './routes/desktopUpdates.ts';
import { registerFrame } from './routes/frame.ts';
import { registerHandoff } from './routes/handoff.ts';
import { registerLists } from './routes/lists.ts';
import { registerMedia } from './routes/media.ts';
import { registerProbe } from './routes/probe.ts';
import { serviceModules } from './modules/index.ts';
import type { Release } from './releases/release.ts';

/** `release`: the desktop release to offer under the update endpoint (none: no such routes). */
export function createApp(opts: AppOptions, release?: Release): App {
  const app = new App(opts);
  registerFrame(app);
  registerAuth(app);
  registerHandoff(app);
  registerLists(app);
  registerCabinet(app);
  registerMedia(app, { uiDist: opts.uiDist, testFaults: opts.testFaults });
  if (release) registerDesktopUpdates(app, release);
  for (const mod of serviceModules) mod.register(app);
  if (app.faults) registerProbe(app);
  return app;
}
