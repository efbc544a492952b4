import type { Migration } from '../../db/migrations.ts';

// The worker's side of order steps: a revision that every change of a step's state raises (so a
// command sent against an older state is refused), a pause, the notes and input-lot rule of an
// operation, work events, the receipts of offline actions, signal details and handover messages.
export const workerMigrations: Migration[] = [
  {
    version: 1,
    name: 'step revisions, work events, offline receipts, handover messages',
    up(db) {
      db.exec(`
        ALTER TABLE order_steps ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
        ALTER TABLE order_steps ADD COLUMN paused_at TEXT;
        ALTER TABLE order_steps ADD COLUMN operation_notes TEXT NOT NULL DEFAULT '';
        ALTER TABLE order_steps ADD COLUMN requires_input_lot INTEGER NOT NULL DEFAULT 0;
        CREATE INDEX order_steps_assignee ON order_steps (assignee_employee_id);
        CREATE TRIGGER order_steps_revision AFTER UPDATE OF status, paused_at, assignee_employee_id ON order_steps
        BEGIN
          UPDATE order_steps SET revision = OLD.revision + 1 WHERE id = NEW.id;
        END;

        CREATE TABLE step_work_events (
          id INTEGER PRIMARY KEY,
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          action TEXT NOT NULL CHECK (action IN ('start','pause','resume','finish')),
          occurred_at TEXT NOT NULL,
          reason TEXT NOT NULL DEFAULT '',
          actor_id INTEGER NOT NULL REFERENCES users(id),
          created_at TEXT NOT NULL
        );
        CREATE INDEX step_work_events_step ON step_work_events (step_id, id);

        -- One row per applied key of an offline action or work event: the same key with the same
        -- payload answers the stored result, with another payload it is refused.
        CREATE TABLE offline_action_receipts (
          client_id TEXT PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          actor_id INTEGER NOT NULL REFERENCES users(id),
          action_type TEXT NOT NULL,
          payload_hash TEXT NOT NULL,
          result TEXT NOT NULL,
          created_at TEXT NOT NULL
        );

        CREATE TABLE andon_signal_sources (
          signal_id INTEGER PRIMARY KEY REFERENCES andon_signals(id) ON DELETE CASCADE,
          step_id INTEGER NOT NULL REFERENCES order_steps(id),
          description TEXT NOT NULL,
          raised_by INTEGER NOT NULL REFERENCES users(id),
          routing TEXT NOT NULL CHECK (routing IN ('notified','unrouted'))
        );

        CREATE TABLE handover_notifications (
          id INTEGER PRIMARY KEY,
          organization_id INTEGER NOT NULL REFERENCES organizations(id),
          recipient_id INTEGER NOT NULL REFERENCES users(id),
          step_id INTEGER NOT NULL REFERENCES order_steps(id) ON DELETE CASCADE,
          title TEXT NOT NULL,
          text TEXT NOT NULL,
          created_at TEXT NOT NULL
        );
        CREATE INDEX handover_notifications_recipient ON handover_notifications (recipient_id, organization_id, id);
        -- Whichever route finishes a step, the assignee of the next step of the route hears of it.
        CREATE TRIGGER order_steps_handover AFTER UPDATE OF status ON order_steps
        WHEN NEW.status = 'done' AND OLD.status <> 'done'
        BEGIN
          INSERT INTO handover_notifications (organization_id, recipient_id, step_id, title, text, created_at)
          SELECT o.organization_id, e.user_id, nxt.id, 'Можно начинать: ' || nxt.name,
                 'Заказ ' || o.number || ': этап «' || NEW.name || '» завершён. Следующий этап «' || nxt.name || '» назначен вам.',
                 COALESCE(NEW.finished_at, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
            FROM order_steps nxt JOIN production_orders o ON o.id = nxt.order_id JOIN employees e ON e.id = nxt.assignee_employee_id
           WHERE nxt.order_id = NEW.order_id AND nxt.position = NEW.position + 1 AND e.user_id IS NOT NULL;
        END;
      `);
    },
  },
];
