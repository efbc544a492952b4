import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { migrate, openDatabase } from '../src/db/database.ts';
import { serviceModules } from '../src/modules/index.ts';
import type { ServiceModule } from '../src/modules/types.ts';

const dirs: string[] = [];
afterEach(() => { for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true }); });

/** The module lists as released before the orders module took over the execution detail column. */
function earlierModules(): ServiceModule[] {
  return serviceModules.map((m) => {
    if (m.name === 'orders') return { ...m, migrations: m.migrations.filter((x) => x.version <= 2) };
    if (m.name === 'lots') {
      return { ...m, migrations: [m.migrations.find((x) => x.version === 1)!, {
        version: 2,
        name: 'execution detail of orders',
        up(db) {
          db.exec("ALTER TABLE production_orders ADD COLUMN execution_detail TEXT NOT NULL DEFAULT 'native' CHECK (execution_detail <> '')");
        },
      }] };
    }
    return m;
  });
}

describe('upgrading a database made by earlier releases', () => {
  it('brings a database whose lots migration already added the execution detail up to date', () => {
    const dir = mkdtempSync(join(tmpdir(), 'qor-upgrade-'));
    dirs.push(dir);
    const db = openDatabase(join(dir, 'db.sqlite'));
    try {
      migrate(db, undefined, earlierModules());
      expect(() => migrate(db)).not.toThrow();
      const columns = (db.prepare('PRAGMA table_info(production_orders)').all() as { name: string }[]).map((c) => c.name);
      expect(columns.filter((c) => c === 'execution_detail' || c === 'parent_order_id')).toEqual(['execution_detail', 'parent_order_id']);
      const versions = db.prepare("SELECT module, MAX(version) AS v FROM module_migrations WHERE module IN ('orders','lots') GROUP BY module ORDER BY module").all();
      const latest = (name: string) => Math.max(...serviceModules.find((m) => m.name === name)!.migrations.map((x) => x.version));
      expect(versions).toEqual([{ module: 'lots', v: latest('lots') }, { module: 'orders', v: latest('orders') }]);
    } finally {
      db.close();
    }
  });
});
