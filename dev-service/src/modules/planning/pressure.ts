// Resource pressure of a calculation: the share of the plan's minutes each resource carries, and
// what a planner may do about the heaviest ones. Nothing here is written or applied.

export interface PressureOperation {
  resource: string;
  order_number: string;
  segment_index: number;
  machine_min: string;
  changeover_min: string;
}

export interface ResourceLoad {
  resource: string;
  load_percent: number;
  operations: number;
  minutes: number;
  orders: string[];
  single_point: boolean;
}

export interface Recommendation {
  action: string;
  basis: string;
  limitation: string;
}

/** A resource carrying at least this share of the plan's minutes is called a bottleneck. */
export const HEAVY_PERCENT = 40;

const NOT_APPLIED = 'Рекомендация не применяется сама: проверьте её сравнением «Что если» и отдельным расчётом.';

export function resourcePressure(ops: PressureOperation[]): { resources: ResourceLoad[]; recommendations: Recommendation[] } {
  const per = new Map<string, { minutes: number; operations: number; orders: Set<string> }>();
  let total = 0;
  for (const op of ops) {
    if (op.segment_index !== 0) continue;
    const r = per.get(op.resource) ?? { minutes: 0, operations: 0, orders: new Set<string>() };
    const m = Number(op.machine_min) + Number(op.changeover_min);
    r.minutes += m; r.operations += 1; r.orders.add(op.order_number); total += m;
    per.set(op.resource, r);
  }
  const resources = [...per].map(([resource, r]) => ({
    resource, load_percent: total ? Math.round((r.minutes / total) * 100) : 0, operations: r.operations,
    minutes: Math.round(r.minutes), orders: [...r.orders], single_point: r.orders.size > 1 && r.operations === r.orders.size,
  })).sort((a, b) => b.minutes - a.minutes || a.resource.localeCompare(b.resource));

  const recommendations: Recommendation[] = [];
  // Only a plan spread over several resources has one that stands out.
  if (resources.length > 1) {
    for (const r of resources.filter((x) => x.load_percent >= HEAVY_PERCENT)) {
      recommendations.push({
        action: `Разгрузить «${r.resource}»: добавить смену или перевести часть операций на другой станок того же вида.`,
        basis: `На ресурс приходится ${r.load_percent}% минут расчёта (${r.minutes} мин, операций: ${r.operations}).`,
        limitation: NOT_APPLIED,
      });
    }
  }
  for (const r of resources.filter((x) => x.single_point)) {
    recommendations.push({
      action: `Подготовить замену для «${r.resource}» на случай простоя.`,
      basis: `Через ресурс проходят заказы: ${r.orders.join(', ')}; его простой задерживает каждый из них.`,
      limitation: NOT_APPLIED,
    });
  }
  return { resources, recommendations };
}
