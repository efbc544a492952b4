import { describe, expect, it } from 'vitest';
import { dialogTexts, isGuardedLinkClick, summarize, type AreaState, type FormReport } from './store';

const report = (extra: Partial<FormReport>): FormReport => ({ dirty: false, canSave: false, message: '', pending: false, uncertain: false, ...extra });

function area(step: number, organization: number, reports: [FormReport, number, number][]): AreaState {
  return { token: {}, step, organization, reports: new Map(reports.map(([r, org, st], i) => [String(i), { ...r, organization: org, step: st }])) };
}

describe('work area state', () => {
  it('counts only reports of its own organisation and step', () => {
    expect(summarize(area(15, 1, [[report({ dirty: true }), 2, 15], [report({ pending: true }), 1, 14]])).active).toBe(false);
    expect(summarize(area(15, 1, [[report({ uncertain: true }), 1, 15], [report({}), 1, 15]]))).toEqual({
      active: true, dirty: false, pending: false, uncertain: true,
    });
  });
});

describe('leave dialog texts', () => {
  const generic = 'Уже проведённые операции не отменяются. Исходный запрос с неизвестным результатом остаётся на устройстве для явного повторения в прежнем аккаунте и предприятии. Автоматической отправки нет.';
  it.each<[string, Parameters<typeof dialogTexts>, Partial<ReturnType<typeof dialogTexts>>]>([
    ['dirty link', ['link', { active: true, dirty: true, pending: false, uncertain: false }, 15], {
      title: 'Остались несохранённые поля', confirm: 'Перейти без сохранения полей', question: 'Перейти в другой раздел без сохранения введённых полей?', uncertainty: null,
    }],
    ['uncertain organisation change', ['organization', { active: true, dirty: false, pending: false, uncertain: true }, 15], {
      title: 'Есть неподтверждённая операция', confirm: 'Перейти, сохранив запрос', question: 'Сменить предприятие без сохранения введённых полей?', uncertainty: generic,
    }],
    ['uncertain plan step', ['history', { active: true, dirty: false, pending: false, uncertain: true }, 14], {
      question: 'Вернуться назад без сохранения введённых полей?',
      uncertainty: 'Уже проведённые операции не отменяются. Исходное изменение плана сохраняется в прежнем аккаунте и предприятии. Простое чтение не снимает запрет новых зависимых записей при неизвестном исходе; автоматической отправки нет.',
    }],
    ['uncertain catalogue step', ['link', { active: true, dirty: true, pending: false, uncertain: true }, 10], {
      title: 'Остались несохранённые поля',
      uncertainty: 'Уже проведённые операции не отменяются. Исходное создание с неизвестным результатом остаётся в истории прежнего аккаунта и предприятия. Можно явно проверить текущий каталог; повторной отправки нет.',
    }],
  ])('%s', (_name, args, expected) => {
    expect(dialogTexts(...args)).toMatchObject(expected);
  });
});

describe('which link clicks are held', () => {
  const plain = { button: 0, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, defaultPrevented: false };
  const here = 'http://app.test/tasks?site=1#top';
  const link = (href: string, extra: Partial<{ target: string; hasDownload: boolean }> = {}) => ({ href, target: '', hasDownload: false, ...extra });
  it.each<[string, Partial<typeof plain>, ReturnType<typeof link>, boolean]>([
    ['another path', {}, link('/pipeline'), true],
    ['another query', {}, link('/tasks?site=2'), true],
    ['another fragment only', {}, link('/tasks?site=1#list'), false],
    ['the same address', {}, link(here), false],
    ['with ctrl', { ctrlKey: true }, link('/pipeline'), false],
    ['middle button', { button: 1 }, link('/pipeline'), false],
    ['a new window', {}, link('/pipeline', { target: '_blank' }), false],
    ['explicit same window', {}, link('/pipeline', { target: '_self' }), true],
    ['a download', {}, link('/file.pdf', { hasDownload: true }), false],
    ['already handled', { defaultPrevented: true }, link('/pipeline'), false],
  ])('%s', (_name, event, target, held) => {
    expect(isGuardedLinkClick({ ...plain, ...event }, { ...target, href: new URL(target.href, here).href }, here)).toBe(held);
  });
});
