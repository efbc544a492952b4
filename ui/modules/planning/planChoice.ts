// Which plan opens when none is named: the one with the latest publication, else the first.

export interface PlanSummary {
  id: number;
  published_revision: { number: unknown; published_at: unknown; status: unknown } | null;
}

export function defaultPlan<T extends PlanSummary>(plans: T[]): T | null {
  const published = plans
    .map((p) => ({ p, at: publishedAt(p) }))
    .filter((x): x is { p: T; at: number } => x.at !== null)
    .sort((a, b) => b.at - a.at || a.p.id - b.p.id);
  if (published.length > 0) return published[0].p;
  return [...plans].sort((a, b) => a.id - b.id)[0] ?? null;
}

function publishedAt(p: PlanSummary): number | null {
  const r = p.published_revision;
  if (!r || r.status !== 'published' || typeof r.number !== 'number' || !Number.isSafeInteger(r.number) || r.number <= 0) return null;
  if (typeof r.published_at !== 'string') return null;
  const at = Date.parse(r.published_at);
  return Number.isNaN(at) ? null : at;
}
