import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { useEffect, useMemo, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { currentMembership } from '../../../frame/session/profile';
import { useAuth } from '../../../frame/session/SessionProvider';
import { readMachines, type Machine } from '../api';
import { MaintenanceSection } from '../components/MaintenanceSection';
import { maintenancePlant } from '../scope';
import '../equipment.css';

function chosenId(search: string, name: string): number | null {
  const values = new URLSearchParams(search).getAll(name);
  if (values.length !== 1 || !/^[1-9]\d{0,15}$/.test(values[0]!)) return null;
  const id = Number(values[0]);
  return Number.isSafeInteger(id) ? id : null;
}

/** Machines by plant and workshop; "?equipment=<id>" opens a machine's card. */
export function EquipmentPage() {
  const { me, orgId } = useAuth();
  const membership = useMemo(() => currentMembership(me, orgId), [me, orgId]);
  const { search } = useLocation();
  const chosen = chosenId(search, 'equipment');
  const site = chosenId(search, 'site');
  const [machines, setMachines] = useState<Machine[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (orgId === null) return;
    let live = true;
    setMachines(null);
    readMachines(orgId).then(
      (m) => live && (setMachines(m), setError(null)),
      (e: unknown) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, [orgId]);

  const found = chosen === null ? null : machines?.find((m) => m.id === chosen) ?? null;
  // A card address names its plant; a machine of another plant is not shown under it.
  const otherPlant = found !== null && site !== null && found.site !== site;
  const machine = otherPlant ? null : found;
  if (me && orgId !== null && machine) {
    const plant = maintenancePlant(membership, machine.site);
    return (
      <WorkArea step={5}>
        <ModuleFrame title="Оборудование">
          <div className="equipment-page">
            <Link to="/equipment">← Оборудование</Link>
            <h2>{machine.name}</h2>
            <div className="caption">
              {machine.site_name} · {machine.workshop_name} · инв. № {machine.inventory_number}
            </div>
            {plant.read && machine.can_read_maintenance ? (
              <MaintenanceSection machine={machine} actor={me.id} organization={orgId} mayWrite={plant.write && machine.can_manage_maintenance} />
            ) : (
              <div className="notice notice-warning">Завод станка ТО не подтверждён.</div>
            )}
          </div>
        </ModuleFrame>
      </WorkArea>
    );
  }

  const groups = new Map<string, Machine[]>();
  for (const m of machines ?? []) {
    const key = `${m.site_name} · ${m.workshop_name}`;
    groups.set(key, [...(groups.get(key) ?? []), m]);
  }
  return (
    <WorkArea step={5}>
      <ModuleFrame title="Оборудование">
        <div className="equipment-page">
          {error && <div className="notice notice-refusal" role="alert">{error}</div>}
          {otherPlant && <div className="notice notice-warning">Данные другого завода.</div>}
          {chosen !== null && machines && !found && <div className="notice notice-warning">Станок не найден.</div>}
          {[...groups].map(([group, list]) => (
            <section key={group} className="card">
              <h3>{group}</h3>
              <ul className="equipment-list">
                {list.map((m) => (
                  <li key={m.id}>
                    <Link to={`/equipment?site=${m.site}&equipment=${m.id}`}>{m.name}</Link> <span className="caption">инв. № {m.inventory_number}</span>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      </ModuleFrame>
    </WorkArea>
  );
}
