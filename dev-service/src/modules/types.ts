import type { Db } from '../db/database.ts';
import type { Migration } from '../db/migrations.ts';
import type { App } from '../http/server.ts';
import type { DemoUser } from '../seed/demo.ts';

/**
 * One work module's service side: its own tables, routes and demo rows.
 * The frame's schema (organisations, sites, users, memberships, sessions) comes first;
 * a module's migrations may refer to it but never to another module's tables unless
 * that module is listed before it in the registry.
 */
export interface ServiceModule {
  /** Folder name under src/modules/; also the key of its applied migrations. */
  name: string;
  /** Append only, versions counted from 1 within the module. */
  migrations: Migration[];
  /** Registers the module's routes. */
  register(app: App): void;
  /** Adds the module's demo rows after the frame's demo seed, in registry order. */
  seedDemo?(db: Db): void;
  /** Demo users its seed adds (listed with the frame's when the seed prints them). */
  demoUsers?: DemoUser[];
}
