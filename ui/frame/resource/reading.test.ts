import { describe, expect, it } from 'vitest';
import { changeConcerns, rowInScope } from './reading';
import { formatCell, formatDecimal } from './format';
import { badgeText, parseHeaderSummary } from '../nav/navigationModel';
import { pageQuestions, WAREHOUSE_QUESTIONS } from '../nav/faq';

describe('reading rules', () => {
  it.each<[string, unknown, number | null, boolean]>([
    ['own organisation', { id: 1, organization: 1 }, null, true],
    ['another organisation', { id: 1, organization: 2 }, null, false],
    ['own plant', { id: 1, organization: 1, site: 3 }, 3, true],
    ['another plant', { id: 1, organization: 1, site: 4 }, 3, false],
    ['organisation as text', { id: 1, organization: '1' }, null, false],
    ['not a record', 'x', null, false],
  ])('%s', (_name, row, site, kept) => {
    expect(rowInScope(row, { organization: 1, site })).toBe(kept);
  });

  it('re-reads on changes under its path in its organisation only', () => {
    const change = (path: string, organizationId: number | null) => ({ path, organizationId, method: 'POST', mutationId: 'm' });
    expect(changeConcerns(change('/api/workplace-tasks/?organization=1', 1), '/api/workplace-tasks/', 1)).toBe(true);
    expect(changeConcerns(change('/api/workplace-tasks/7/', null), '/api/workplace-tasks/', 1)).toBe(true);
    expect(changeConcerns(change('/api/workplace-tasks/', 2), '/api/workplace-tasks/', 1)).toBe(false);
    expect(changeConcerns(change('/api/kaizen-ideas/', 1), '/api/workplace-tasks/', 1)).toBe(false);
  });
});

describe('cells', () => {
  it.each<[string, unknown, Parameters<typeof formatCell>[1], string]>([
    ['grouped decimal keeps its digits', '1234567.125', { key: 'q', label: 'q', kind: 'decimal' }, '1\u00a0234\u00a0567,125'],
    ['share as percent', '0.995', { key: 'q', label: 'q', kind: 'percent' }, '99,5 %'],
    ['whole share', '1', { key: 'q', label: 'q', kind: 'percent' }, '100 %'],
    ['date', '2026-12-05', { key: 'd', label: 'd', kind: 'date' }, '05.12.2026'],
    ['choice', 'open', { key: 's', label: 's', kind: 'choice', choices: { open: 'Открыта' } }, 'Открыта'],
    ['empty', null, { key: 's', label: 's' }, '—'],
  ])('%s', (_name, value, column, text) => {
    expect(formatCell(value, column)).toBe(text);
  });
  it('leaves anything but a plain decimal as it came', () => {
    expect(formatDecimal('1e3')).toBe('1e3');
  });
});

describe('header counters', () => {
  const good = { organization: 1, scope: 'own_header_summary', chat_unread_count: 120, inbox_unread_count: 0, snapshot_at: '2026-12-14T10:00:00Z' };
  it('reads a confirmed summary and shows counts above 99 as "99+"', () => {
    const s = parseHeaderSummary(good, 1);
    expect([badgeText(s.chat), badgeText(s.inbox), badgeText(99)]).toEqual(['99+', '0', '99']);
  });
  it.each<[string, object]>([
    ['another organisation', { organization: 2 }],
    ['another scope', { scope: 'org' }],
    ['a negative count', { inbox_unread_count: -1 }],
    ['a fractional count', { chat_unread_count: 1.5 }],
    ['no snapshot time', { snapshot_at: null }],
  ])('refuses %s', (_name, change) => {
    expect(() => parseHeaderSummary({ ...good, ...change }, 1)).toThrow('Счётчики не подтверждены.');
  });
});

describe('page questions', () => {
  it('match route patterns and add the warehouse questions on the warehouse lesson', () => {
    expect(pageQuestions('/orders/15', '')?.title).toBe('Заказ');
    expect(pageQuestions('/orders', '')).toBeNull();
    const lesson = pageQuestions('/onboarding', '?step=15')!;
    expect(lesson.questions.slice(-WAREHOUSE_QUESTIONS.length)).toEqual(WAREHOUSE_QUESTIONS);
    expect(pageQuestions('/onboarding', '?step=2')!.questions).not.toContain(WAREHOUSE_QUESTIONS[0]);
  });
});
