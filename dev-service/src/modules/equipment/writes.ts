import { notFound } from '../../http/errors.ts';
import { applyKeyedCommand, findReceipt } from '../../http/receipts.ts';
import type { App, Ctx, Reply } from '../../http/server.ts';
import { parseId } from '../../http/validate.ts';
import { organizationOf, siteOf } from '../../routes/scope.ts';
import { machineOf, requireManage, type MachineAccess } from './access.ts';
import { counterOfMachine, createCounter, recordReading, updateCounter } from './counters.ts';
import { recordEvent } from './events.ts';
import { counterAnswer, counterDb, eventById, regimenAnswer, regimenDb } from './records.ts';
import { counterCreate, counterUpdate, eventCreate, parse, readingRecord, regimenCreate, regimenUpdate } from './inputs.ts';
import { createRegimen, regimenOfMachine, updateRegimen } from './regimens.ts';

/** The model name each maintenance resource reports in its receipts. */
export const MODELS = {
  'equipment-counters': 'factory.equipmentcounter',
  'maintenance-regimens': 'factory.maintenanceregimen',
  'maintenance-events': 'factory.maintenanceevent',
} as const;
type Resource = keyof typeof MODELS;

export const MAINTENANCE_ACTION = 'maintenance_command';
export const READING_ACTION = 'counter_reading_command';

const one = (base: string, tail = '') => new RegExp(`^/api/${base}/([1-9][0-9]{0,15})/${tail}$`);

/** The machine a write names, in the organisation (and the plant, when the query names one). */
function writeMachine(ctx: Ctx, equipment: number) {
  const user = ctx.auth();
  const org = organizationOf(ctx, user);
  const site = siteOf(ctx, org);
  const a = machineOf(ctx.app.db, user.id, org, equipment);
  if (site !== null && a.machine.site !== site) throw notFound('Станок не найден на этом заводе.');
  return { user: user.id, org, a };
}

interface Write {
  resource: Resource;
  operation: 'create' | 'update';
  targetId: number | null;
  body: Record<string, unknown>;
  key: string;
  user: number;
  org: number;
  a: MachineAccess;
  apply: () => unknown;
}

function maintenanceCommand(ctx: Ctx, w: Write): Reply {
  requireManage(w.a);
  return applyKeyedCommand(ctx, {
    resource: w.resource,
    action: MAINTENANCE_ACTION,
    scope: { actor: w.user, organization: w.org, site: w.a.machine.site },
    key: w.key,
    body: w.body,
    target: { equipment: w.a.machine.id, operation: w.operation, resource: MODELS[w.resource], target_id: w.targetId },
    targetId: w.a.machine.id,
    status: w.operation === 'create' ? 201 : 200,
    apply: () => ({ result: w.apply() }),
  });
}

export function registerWrites(app: App): void {
  const db = app.db;
  const nowIso = () => new Date(app.now()).toISOString();

  app.route('POST', '/api/equipment-counters/', (ctx) => {
    const input = parse(counterCreate, ctx.body);
    const { user, org, a } = writeMachine(ctx, input.equipment);
    return maintenanceCommand(ctx, {
      resource: 'equipment-counters', operation: 'create', targetId: null, body: ctx.body as Record<string, unknown>, key: input.command_id, user, org, a,
      apply: () => counterAnswer(db, createCounter(db, input, user, input.command_id, nowIso()), org, a.canRecord),
    });
  });

  app.route('PATCH', one('equipment-counters'), (ctx) => {
    const input = parse(counterUpdate, ctx.body);
    const current = counterDb(db, Number(ctx.params[0]));
    if (!current) throw notFound('Счётчик не найден.');
    const { user, org, a } = writeMachine(ctx, current.equipment_id);
    return maintenanceCommand(ctx, {
      resource: 'equipment-counters', operation: 'update', targetId: current.id, body: ctx.body as Record<string, unknown>, key: input.command_id, user, org, a,
      apply: () => counterAnswer(db, updateCounter(db, current, input), org, a.canRecord),
    });
  });

  app.route('POST', '/api/maintenance-regimens/', (ctx) => {
    const input = parse(regimenCreate, ctx.body);
    const { user, org, a } = writeMachine(ctx, input.equipment);
    return maintenanceCommand(ctx, {
      resource: 'maintenance-regimens', operation: 'create', targetId: null, body: ctx.body as Record<string, unknown>, key: input.command_id, user, org, a,
      apply: () => regimenAnswer(createRegimen(db, input, nowIso().slice(0, 10), nowIso()), org),
    });
  });

  app.route('PATCH', one('maintenance-regimens'), (ctx) => {
    const input = parse(regimenUpdate, ctx.body);
    const current = regimenDb(db, Number(ctx.params[0]));
    if (!current) throw notFound('Регламент не найден.');
    const { user, org, a } = writeMachine(ctx, current.equipment_id);
    return maintenanceCommand(ctx, {
      resource: 'maintenance-regimens', operation: 'update', targetId: current.id, body: ctx.body as Record<string, unknown>, key: input.command_id, user, org, a,
      apply: () => regimenAnswer(updateRegimen(db, regimenOfMachine(db, current.id, current.equipment_id), input), org),
    });
  });

  app.route('POST', '/api/maintenance-events/', (ctx) => {
    const input = parse(eventCreate, ctx.body);
    const { user, org, a } = writeMachine(ctx, input.equipment);
    return maintenanceCommand(ctx, {
      resource: 'maintenance-events', operation: 'create', targetId: null, body: ctx.body as Record<string, unknown>, key: input.command_id, user, org, a,
      apply: () => eventById(db, recordEvent(db, input, user, app.now()), org),
    });
  });

  app.route('POST', one('equipment-counters', 'record/'), (ctx) => {
    const input = parse(readingRecord, ctx.body);
    const counter = counterDb(db, Number(ctx.params[0]));
    if (!counter) throw notFound('Счётчик не найден.');
    const { user, org, a } = writeMachine(ctx, counter.equipment_id);
    if (!a.canRecord) requireManage(a);
    return applyKeyedCommand(ctx, {
      resource: 'equipment-counters',
      action: READING_ACTION,
      scope: { actor: user, organization: org, site: a.machine.site },
      key: input.command_key,
      body: ctx.body,
      target: { equipment: a.machine.id, counter: counter.id },
      targetId: a.machine.id,
      status: 201,
      apply: () => ({ result: recordReading(db, counterOfMachine(db, counter.id, a.machine.id), input, user, nowIso()) }),
    });
  });

  // The caller's own receipt of a command about one machine; anything else is not found, so keys cannot be probed.
  for (const resource of Object.keys(MODELS) as Resource[]) {
    app.route('GET', new RegExp(`^/api/${resource}/commands/([0-9a-f-]{36})/$`), (ctx) => {
      const user = ctx.auth();
      const org = organizationOf(ctx, user);
      const equipment = parseId(ctx.url.searchParams.get('equipment'));
      const receipt = findReceipt(db, resource, ctx.params[0]);
      if (!receipt || equipment === null || receipt.actor_id !== user.id || receipt.organization_id !== org || receipt.target_id !== equipment) {
        throw notFound('Квитанция команды не найдена.');
      }
      return { body: receipt };
    });
  }
}
