// Self-check results of a worker's step, sent as form data with an optional photo (up to 20 MiB).
// Each result is a keyed command under its `client_id`: the photo's digest is part of the command,
// so the same form sent again is a repeat and a changed form under a used key is refused.

import { createHash } from 'node:crypto';
import type { Db } from '../../db/database.ts';
import { badRequest, HttpError, notFound } from '../../http/errors.ts';
import type { MultipartBody } from '../../http/multipart.ts';
import { requireCommandKey } from '../../http/receipts.ts';
import type { App } from '../../http/server.ts';
import { formatMilli } from '../wip/milli.ts';
import { applyOnce, callerOf, ownStep } from './access.ts';

export const MAX_PHOTO_BYTES = 20 * 1024 * 1024;
/** The form's text fields together; only the photo may be large. */
const MAX_TEXT_BYTES = 256 * 1024;
/** The photo and the form's text fields together. */
const MAX_FORM_BYTES = MAX_PHOTO_BYTES + MAX_TEXT_BYTES;
const FIELDS = ['organization', 'client_id', 'step', 'gate_id', 'passed', 'checklist', 'signed', 'comment', 'production_lot', 'qty', 'measurements'];
const ID = /^[1-9][0-9]{0,15}$/;
const QTY = /^(\d{1,12})(?:\.(\d{1,3}))?$/;

function flag(form: MultipartBody, name: string): boolean {
  const v = form.fields.get(name);
  if (v !== 'true' && v !== 'false') throw badRequest(`Поле «${name}»: ожидается true или false.`, { field: name });
  return v === 'true';
}

function jsonList(form: MultipartBody, name: string): unknown[] {
  try {
    const v = JSON.parse(form.fields.get(name) ?? '');
    if (Array.isArray(v)) return v;
  } catch {
    /* refused below */
  }
  throw badRequest(`Поле «${name}»: ожидается список JSON.`, { field: name });
}

function optionalId(form: MultipartBody, name: string): number | null {
  const v = form.fields.get(name) ?? '';
  if (v === '' || v === 'null') return null;
  if (!ID.test(v)) throw badRequest(`Поле «${name}»: ожидается положительный номер.`, { field: name });
  return Number(v);
}

function milli(text: string): number {
  const m = QTY.exec(text)!;
  return Number(m[1]) * 1000 + Number((m[2] ?? '').padEnd(3, '0'));
}

interface CheckableLot {
  id: number;
  code: string;
  qty_milli: number;
}

const LOT_SELECT = "SELECT id, code, qty_milli FROM order_lots WHERE step_id = ? AND status IN ('good','rework')";

/** A lot at the step that a check may name: good or to be reworked. */
export function checkableLot(db: Db, lot: number, step: number): CheckableLot | undefined {
  return db.prepare(`${LOT_SELECT} AND id = ?`).get(step, lot) as CheckableLot | undefined;
}

/** Every lot at the step that a check may name, oldest first. */
export function checkableLots(db: Db, step: number): CheckableLot[] {
  return db.prepare(`${LOT_SELECT} ORDER BY id`).all(step) as CheckableLot[];
}

/** Thousandths of the lot not yet covered by passed results of the gate (never below zero). */
export function lotRemaining(db: Db, gate: number, lot: { id: number; qty_milli: number }): number {
  const passed = (
    db.prepare('SELECT COALESCE(SUM(qty_milli), 0) AS q FROM quality_inspections WHERE gate_id = ? AND production_lot = ? AND passed = 1').get(gate, lot.id) as { q: number }
  ).q;
  return Math.max(0, lot.qty_milli - passed);
}

export function registerQuality(app: App): void {
  const db = app.db;
  app.route(
    'POST',
    '/api/quality-inspections/',
    (ctx) => {
      const c = callerOf(ctx);
      const form = ctx.body as MultipartBody;
      const unknown = [...form.fields.keys(), ...form.files.keys()].filter((k) => !FIELDS.includes(k) && k !== 'photo');
      if (unknown.length > 0) throw badRequest(`Неизвестные поля: ${unknown.join(', ')}.`);
      if (form.fields.has('photo')) throw badRequest('Поле «photo»: ожидается файл.', { field: 'photo' });
      // Checked before any field is parsed: a body of 20 MB of list text must not be read as JSON.
      let textBytes = 0;
      for (const v of form.fields.values()) textBytes += Buffer.byteLength(v);
      if (textBytes > MAX_TEXT_BYTES) throw new HttpError(413, { detail: 'Текстовые поля формы слишком большие.' });
      // A text field sent as a file would otherwise be read as missing (a comment silently lost).
      const textAsFile = [...form.files.keys()].find((k) => k !== 'photo');
      if (textAsFile !== undefined) throw badRequest(`Поле «${textAsFile}»: ожидается текст, а не файл.`, { field: textAsFile });
      const org = form.fields.get('organization');
      if (org !== undefined && org !== String(c.org)) throw badRequest('Поле «organization» не совпадает с выбранным предприятием.', { field: 'organization' });
      const key = requireCommandKey({ client_id: form.fields.get('client_id') ?? null }, 'client_id');
      const stepId = optionalId(form, 'step');
      const gateId = optionalId(form, 'gate_id');
      if (stepId === null) throw badRequest('Поле «step» обязательно.', { field: 'step' });
      if (gateId === null) throw badRequest('Поле «gate_id» обязательно.', { field: 'gate_id' });
      const passed = flag(form, 'passed');
      const signed = flag(form, 'signed');
      const checklist = jsonList(form, 'checklist');
      if (!checklist.every((b) => typeof b === 'boolean')) throw badRequest('Поле «checklist»: ожидается список true/false.', { field: 'checklist' });
      const measurements = jsonList(form, 'measurements');
      if (measurements.length > 200 || !measurements.every((m) => typeof m === 'string' && m.trim() !== '' && m === m.trim() && m.length <= 500)) {
        throw badRequest('Поле «measurements»: ожидается список непустых строк без пробелов по краям.', { field: 'measurements' });
      }
      const comment = form.fields.get('comment') ?? '';
      if (comment.length > 4000) throw badRequest('Поле «comment» слишком длинное.', { field: 'comment' });
      const lot = optionalId(form, 'production_lot');
      const qtyText = form.fields.get('qty') ?? '';
      if (qtyText !== '' && !QTY.test(qtyText)) throw badRequest('Поле «qty»: ожидается количество, не более трёх знаков после точки.', { field: 'qty' });
      const qty = qtyText === '' ? null : milli(qtyText);
      if (qty !== null && qty < 1) throw badRequest('Проверенное количество должно быть не меньше 0.001.', { field: 'qty' });
      if (lot !== null && qty === null) throw badRequest('Укажите проверенное количество партии.', { field: 'qty' });
      const photo = form.files.get('photo') ?? null;
      if (photo && photo.data.length > MAX_PHOTO_BYTES) throw new HttpError(413, { detail: 'Фото контроля должно быть не больше 20 МБ.', field: 'photo' });
      if (photo && (photo.data.length === 0 || !/^image\//i.test(photo.type))) throw badRequest('Поле «photo»: ожидается изображение.', { field: 'photo' });

      const step = ownStep(db, c, stepId);
      const gate = db.prepare('SELECT id, checklist, require_signature, require_photo FROM step_self_checks WHERE id = ? AND step_id = ?').get(gateId, step.id) as
        | { id: number; checklist: string; require_signature: number; require_photo: number }
        | undefined;
      if (!gate) throw notFound('Проверка не относится к этой операции.');
      if (checklist.length !== (JSON.parse(gate.checklist) as unknown[]).length) throw badRequest('Поле «checklist»: число отметок не совпадает с критериями проверки.', { field: 'checklist' });
      const checked = lot === null ? undefined : checkableLot(db, lot, step.id);
      if (lot !== null) {
        if (!checked) throw notFound('Партия не относится к этой операции или не готова к контролю.');
        if (qty !== null && qty > checked.qty_milli) throw badRequest('Проверенное количество больше количества партии.', { field: 'qty' });
      }

      if (passed && (!checklist.every(Boolean) || (gate.require_signature === 1 && !signed) || (gate.require_photo === 1 && !photo))) {
        throw badRequest('Подтвердите критерии, подпись и требуемое фото.', { reason: 'incomplete_pass' });
      }
      // The command is the form itself with the photo replaced by its digest.
      const body = {
        ...Object.fromEntries([...form.fields].filter(([k]) => k !== 'organization')),
        photo: photo ? { name: photo.filename, type: photo.type, size: photo.data.length, sha256: createHash('sha256').update(photo.data).digest('hex') } : null,
      };
      return applyOnce(ctx, {
        resource: 'quality-inspections',
        action: 'self_check_result',
        scope: { actor: c.user, organization: c.org, site: step.site_id },
        key,
        body,
        target: { step: step.id, gate_id: gate.id, production_lot: lot },
        targetId: step.id,
        status: 201,
        answer: 'result',
        apply: () => {
          // Read inside the command so that a repeat answers its receipt and two results cannot both
          // take the same remainder.
          if (checked && qty !== null) {
            const left = lotRemaining(db, gate.id, checked);
            if (qty > left) {
              throw badRequest(`Проверенное количество больше, чем осталось проверить по этой партии (${formatMilli(left)}).`, { field: 'qty', remaining: formatMilli(left) });
            }
          }
          const id = Number(
            db.prepare(
              `INSERT INTO quality_inspections (organization_id, actor_id, client_id, step_id, gate_id, passed, checklist, signed, comment,
                 production_lot, qty_milli, measurements, photo_name, photo_type, photo, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
            ).run(
              c.org, c.user, key, step.id, gate.id, passed ? 1 : 0, JSON.stringify(checklist), signed ? 1 : 0, comment, lot, qty,
              JSON.stringify(measurements), photo?.filename ?? null, photo?.type ?? null, photo?.data ?? null, new Date(app.now()).toISOString(),
            ).lastInsertRowid,
          );
          return {
            result: { id, client_id: key, step: step.id, gate_id: gate.id, production_lot: lot, passed, qty: qtyText === '' ? null : qtyText, photo: photo !== null },
            targetId: step.id,
          };
        },
      });
    },
    { body: 'multipart', maxBody: MAX_FORM_BYTES },
  );
}
