import { App, type AppOptions } from './http/server.ts';
import { registerAuth } from './routes/auth.ts';
import { registerCabinet } from './routes/cabinet.ts';
import { registerFrame } from './routes/frame.ts';
import { registerHandoff } from './routes/handoff.ts';
import { registerLists } from './routes/lists.ts';

export function createApp(opts: AppOptions): App {
  const app = new App(opts);
  registerFrame(app);
  registerAuth(app);
  registerHandoff(app);
  registerLists(app);
  registerCabinet(app);
  return app;
}
