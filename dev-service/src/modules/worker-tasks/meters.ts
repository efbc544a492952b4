// Routine hour-meter readings of the machines a worker looks after: the list with the reading
// cadence, and one routine reading per command key. A reading made against a latest reading that is
// no longer the latest is refused (409) and nothing is written.

import type { Db } from '../../db/database.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import { requireCommandKey } from '../../http/receipts.ts';
import type { App } from '../../http/server.ts';
import { requireObject } from '../../http/validate.ts';
import { machineOf, requireRead, MACHINE_SELECT, maintenanceRights, accessOf, type Machine } from '../equipment/access.ts';
import { recordReading } from '../equipment/counters.ts';
import { centsOrNull, parseCents } from '../equipment/decimal.ts';
import { counterDb, latestReading } from '../equipment/records.ts';
import { applyOnce, callerOf, type Caller } from './access.ts';

const HOUR = 3_600_000;
/** A measurement may be stamped at most this far ahead of the service clock (device clocks drift). */
const FUTURE_SLACK_MS = 5 * 60_000;

function hourCounter(db: Db, equipment: number): number | null {
  const row = db.prepare("SELECT id FROM equipment_counters WHERE equipment_id = ? AND counter_type = 'motor_hours' ORDER BY id LIMIT 1").get(equipment) as
    | { id: number }
    | undefined;
  return row?.id ?? null;
}

function latestOf(db: Db, counter: number | null) {
  if (counter === null) return null;
  return db.prepare('SELECT id, value_c, measured_at FROM equipment_counter_readings WHERE counter_id = ? ORDER BY id DESC LIMIT 1').get(counter) as
    | { id: number; value_c: number; measured_at: string }
    | undefined ?? null;
}

export function cadenceState(
  setting: { meter: string; cadence_hours: number | null } | undefined,
  counter: number | null,
  latest: { measured_at: string } | null,
  now: number,
): string {
  if (setting?.meter === 'absent') return 'no_meter';
  if (!setting || counter === null || setting.cadence_hours === null) return 'not_configured';
  if (!latest) return 'first_reading';
  const measured = Date.parse(latest.measured_at);
  if (Number.isNaN(measured)) return 'measurement_time_unknown';
  return now - measured >= setting.cadence_hours * HOUR ? 'due' : 'current';
}

function meterAnswer(db: Db, c: Caller, m: Machine, canRecord: boolean, now: number) {
  const setting = db.prepare('SELECT meter, cadence_hours FROM routine_meter_settings WHERE equipment_id = ?').get(m.id) as
    | { meter: string; cadence_hours: number | null }
    | undefined;
  const counter = setting?.meter === 'absent' ? null : hourCounter(db, m.id);
  const latest = latestOf(db, counter);
  return {
    equipment: m.id,
    organization: c.org,
    equipment_code: m.inventory_number,
    equipment_name: m.name,
    value: latest ? centsOrNull(latest.value_c) : null,
    cadence_state: cadenceState(setting, counter, latest, now),
    latest_reading: latest?.id ?? null,
    latest_measured_at: latest?.measured_at ?? null,
    can_record_routine: canRecord && counter !== null,
  };
}

/** Machines the caller is named for (as maintainer or mechanic) in the organisation. */
function ownMeters(db: Db, c: Caller, now: number) {
  const rights = maintenanceRights(db, c.user, c.org);
  const machines = db
    .prepare(`${MACHINE_SELECT} WHERE e.organization_id = ? AND e.id IN (SELECT equipment_id FROM equipment_people WHERE user_id = ?) ORDER BY e.id`)
    .all(c.org, c.user) as Machine[];
  return machines.map((m) => meterAnswer(db, c, m, accessOf(db, rights, c.user, m).canRecord, now));
}

export function registerMeters(app: App): void {
  const db = app.db;
  const list = (ctx: Parameters<Parameters<App['route']>[2]>[0]) => {
    const c = callerOf(ctx);
    return { body: { organization: c.org, results: ownMeters(db, c, app.now()) } };
  };
  app.route('GET', '/api/me/equipment-routine-meters/', list);
  app.route('GET', '/api/equipment-routine-meters/', list);

  const one = /^\/api\/equipment-routine-meters\/([1-9][0-9]{0,15})\/$/;
  app.route('GET', one, (ctx) => {
    const c = callerOf(ctx);
    const a = machineOf(db, c.user, c.org, Number(ctx.params[0]));
    requireRead(a);
    return { body: meterAnswer(db, c, a.machine, a.canRecord, app.now()) };
  });

  app.route('POST', one, (ctx) => {
    const c = callerOf(ctx);
    const body = requireObject(ctx.body);
    const unknown = Object.keys(body).filter((k) => !['value', 'measured_at', 'command_key', 'expected_latest_reading'].includes(k));
    if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
    const value = typeof body.value === 'string' ? parseCents(body.value) : null;
    if (value === null) throw badRequest('Поле «value»: ожидается показание в часах, не более двух знаков после точки.', { field: 'value' });
    const measured = body.measured_at;
    if (typeof measured !== 'string' || measured.length > 40 || Number.isNaN(Date.parse(measured)) || !/(?:[zZ]|[+-]\d{2}:?\d{2})$/.test(measured)) {
      throw badRequest('Поле «measured_at»: ожидается время измерения с часовым поясом.', { field: 'measured_at' });
    }
    if (Date.parse(measured) > app.now() + FUTURE_SLACK_MS) throw badRequest('Время измерения ещё не наступило.', { field: 'measured_at' });
    const expected = body.expected_latest_reading;
    if (expected !== null && (typeof expected !== 'number' || !Number.isSafeInteger(expected) || expected <= 0)) {
      throw badRequest('Поле «expected_latest_reading»: ожидается номер последнего показания или null.', { field: 'expected_latest_reading' });
    }
    const key = requireCommandKey(body, 'command_key');
    const a = machineOf(db, c.user, c.org, Number(ctx.params[0]));
    requireRead(a);
    if (!a.canRecord) throw new HttpError(403, { detail: 'Ввод показаний этого станка вам не назначен.' });
    const counter = db.prepare('SELECT meter FROM routine_meter_settings WHERE equipment_id = ?').get(a.machine.id) as { meter: string } | undefined;
    const counterId = counter?.meter === 'absent' ? null : hourCounter(db, a.machine.id);
    if (counterId === null) throw notFound('У станка нет счётчика моточасов.');
    return applyOnce(ctx, {
      resource: 'equipment-routine-meters',
      action: 'routine_meter_reading',
      scope: { actor: c.user, organization: c.org, site: a.machine.site },
      key,
      body,
      target: { equipment: a.machine.id },
      targetId: a.machine.id,
      status: 201,
      answer: 'result',
      apply: () => {
        const latest = latestReading(db, counterId);
        if ((latest?.id ?? null) !== expected) {
          throw new HttpError(409, {
            detail: 'Последнее показание станка изменилось. Обновите данные и введите показание снова.',
            reason: 'stale_latest_reading',
            latest_reading: latest?.id ?? null,
          });
        }
        // Refused here rather than by the counter ledger's own check, whose 422 stays as a rejected
        // receipt under the key: the device keeps a reading refused that way for ever and can never
        // enter the corrected one.
        if (latest && value < latest.value_c) {
          throw new HttpError(409, {
            detail: 'Показание не может быть меньше последнего. Проверьте значение и введите его снова.',
            reason: 'below_latest',
            latest_reading: latest.id,
          });
        }
        const reading = recordReading(
          db, counterDb(db, counterId)!,
          { value, kind: 'routine', source: 'manual', reason: '', measured_at: measured, command_key: key, expected_latest_reading: expected },
          c.user, new Date(app.now()).toISOString(),
        );
        return {
          result: {
            equipment: a.machine.id, organization: c.org, reading: reading.id, latest_reading: reading.id, expected_latest_reading: expected,
            value: reading.value, measured_at: reading.measured_at, command_key: key,
          },
        };
      },
    });
  });
}
