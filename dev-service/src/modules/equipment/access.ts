import type { Db } from '../../db/database.ts';
import { forbidden, notFound } from '../../http/errors.ts';

export interface Machine {
  id: number;
  organization: number;
  site: number;
  site_name: string;
  workshop: number;
  workshop_name: string;
  work_center: number;
  work_center_name: string;
  name: string;
  inventory_number: string;
}

export interface MachineAccess {
  machine: Machine;
  canRead: boolean;
  canManage: boolean;
  canRecord: boolean;
}

export const MACHINE_SELECT = `
  SELECT e.id, e.organization_id AS organization, s.id AS site, s.name AS site_name, w.id AS workshop, w.name AS workshop_name,
         c.id AS work_center, c.name AS work_center_name, e.name, e.inventory_number
    FROM equipment e JOIN work_centers c ON c.id = e.work_center_id JOIN workshops w ON w.id = c.workshop_id
    JOIN sites s ON s.id = w.site_id`;

/** Plants the membership lists under a purpose (view) or a permission of it. */
function sitesOf(db: Db, user: number, org: number, list: string, permission: string): Set<number> {
  const rows = db
    .prepare(
      `SELECT ms.site_id FROM membership_sites ms JOIN memberships m ON m.id = ms.membership_id
        WHERE m.user_id = ? AND m.organization_id = ? AND ms.list = ? AND ms.permission = ?`,
    )
    .all(user, org, list, permission) as { site_id: number }[];
  return new Set(rows.map((r) => r.site_id));
}

export interface MaintenanceRights {
  view: Set<number>;
  manage: Set<number>;
}

/** Maintenance is read where the maintenance purpose views the plant and written with maintenance.manage or structure.manage there. */
export function maintenanceRights(db: Db, user: number, org: number): MaintenanceRights {
  const view = sitesOf(db, user, org, 'purpose:maintenance', '');
  const manage = new Set(
    [...sitesOf(db, user, org, 'purpose:maintenance', 'maintenance.manage'), ...sitesOf(db, user, org, 'purpose:structure', 'structure.manage')].filter((s) =>
      view.has(s),
    ),
  );
  return { view, manage };
}

export function isDesignated(db: Db, user: number, equipment: number): boolean {
  return !!db.prepare('SELECT 1 FROM equipment_people WHERE equipment_id = ? AND user_id = ?').get(equipment, user);
}

export function accessOf(db: Db, rights: MaintenanceRights, user: number, machine: Machine): MachineAccess {
  const canRead = rights.view.has(machine.site);
  const canManage = rights.manage.has(machine.site);
  return { machine, canRead, canManage, canRecord: canManage || (canRead && isDesignated(db, user, machine.id)) };
}

/** A machine of the organisation (another organisation's machine does not exist here). */
export function machineOf(db: Db, user: number, org: number, id: number): MachineAccess {
  const machine = db.prepare(`${MACHINE_SELECT} WHERE e.id = ? AND e.organization_id = ?`).get(id, org) as Machine | undefined;
  if (!machine) throw notFound('Станок не найден.');
  return accessOf(db, maintenanceRights(db, user, org), user, machine);
}

export function requireRead(a: MachineAccess): void {
  if (!a.canRead) throw forbidden('Нет доступа к обслуживанию этого станка.');
}

export function requireManage(a: MachineAccess): void {
  requireRead(a);
  if (!a.canManage) throw forbidden('Нет права управлять обслуживанием этого станка.');
}

export function machineAnswer(a: MachineAccess) {
  return { ...a.machine, can_read_maintenance: a.canRead, can_manage_maintenance: a.canManage, can_record_counters: a.canRecord };
}
