// A new production order with its route fixed at once: the published card's steps become the order's.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, forbidden } from '../../http/errors.ts';
import { cardById, cardOperations } from '../planning/cards.ts';
import type { OrdersAccess } from './access.ts';
import type { CreateInput } from './inputs.ts';

export function createOrder(db: Db, access: OrdersAccess, input: CreateInput, nowIso: string): number {
  if (!access.create) throw forbidden('Нет права создавать заказы.');
  if (input.organization !== access.organization) throw badRequest('Предприятие в теле запроса не совпадает с выбранным.', { field: 'organization' });
  if (access.site !== null && input.site !== access.site) throw badRequest('Заказ завода создаётся только для выбранного завода.', { field: 'site' });
  const product = db.prepare('SELECT id FROM items WHERE id = ? AND organization_id = ?').get(input.product, access.organization);
  if (!product) throw badRequest('Изделие не относится к предприятию.', { field: 'product' });
  const card = cardById(db, input.tech_card);
  if (!card || card.organization !== access.organization || card.product !== input.product) {
    throw badRequest('Техкарта не относится к изделию заказа.', { field: 'tech_card' });
  }
  if (card.status !== 'published') throw badRequest('Для заказа нужен опубликованный маршрут.', { field: 'tech_card' });
  const site = input.site ?? card.site;
  if (site === null) throw badRequest('Укажите завод заказа: поле «site».', { field: 'site' });
  if (!db.prepare('SELECT 1 FROM sites WHERE id = ? AND organization_id = ?').get(site, access.organization)) {
    throw badRequest('Завод не относится к предприятию.', { field: 'site' });
  }
  if (card.site !== null && card.site !== site) throw badRequest('Техкарта другого завода.', { field: 'tech_card' });
  const operations = cardOperations(db, card.id);
  if (operations.length === 0) throw badRequest('В опубликованном маршруте нет операций.', { field: 'tech_card' });
  if (db.prepare('SELECT 1 FROM production_orders WHERE organization_id = ? AND number = ?').get(access.organization, input.number.trim())) {
    throw new HttpError(409, { detail: 'Заказ с таким номером уже есть.', code: 'number_taken', field: 'number' });
  }
  const id = Number(db.prepare(`INSERT INTO production_orders (organization_id, site_id, number, item_id, quantity, status, commitment_status,
      tech_card_id, customer, notes, due_date, created_at) VALUES (?, ?, ?, ?, ?, 'planned', 'released', ?, ?, ?, ?, ?)`)
    .run(access.organization, site, input.number.trim(), input.product, input.qty, card.id, input.customer_name.trim(), input.notes,
      input.due_date, nowIso).lastInsertRowid);
  const step = db.prepare(`INSERT INTO order_steps (order_id, position, source_step_id, name, work_center_id, setup_minutes, unit_minutes)
    VALUES (?, ?, ?, ?, ?, ?, ?)`);
  operations.forEach((op, i) => step.run(id, i + 1, op.id, op.name, op.work_center, op.setup_minutes, op.unit_minutes));
  return id;
}
