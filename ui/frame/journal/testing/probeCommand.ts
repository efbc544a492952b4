// The service's test command described as a guarded command, in both stores. Used only by the
// test page and the journal benchmark.

import { guardedCommand, type CommandScope, type GuardedTexts } from '../guarded';
import type { StoreKind } from '../storage';

export interface ProbeTarget {
  site: number | null;
}

const TEXTS: GuardedTexts = {
  busy: 'Сначала проверьте исходную команду.',
  contextChanged: 'Контекст команды изменился.',
  notStored: 'Исходная команда не сохранена. Запрос не отправлен.',
  bodyChanged: 'Тело исходной команды изменилось.',
  answerDiffers: 'Ответ и собственная квитанция команды различаются.',
  foreignReceipt: 'Квитанция другой команды не принята.',
  historyChanged: 'История исходной команды изменилась.',
  removalFailed: 'Подтверждение на устройстве не сохранено.',
  damaged: 'Исходная команда повреждена. Новая запись заблокирована.',
  notFound: 'Исходная команда не найдена.',
};

const query = (scope: CommandScope) => `organization=${scope.organization}${scope.site === null ? '' : `&site=${scope.site}`}`;

export function probeCommand(store: StoreKind) {
  return guardedCommand<ProbeTarget>({
    keyPrefix: store === 'local' ? 'qor:journal-probe-device:v1:' : 'qor:journal-probe:v1:',
    scopeKey: (s) => `${s.actor}:${s.organization}:${s.site ?? 'org'}`,
    action: 'journal_probe',
    keyMembers: () => ['command_id', 'idempotency_key'],
    validTarget: (t): t is ProbeTarget =>
      typeof t === 'object' && t !== null && Object.keys(t).length === 1 && 'site' in t &&
      (t.site === null || (typeof t.site === 'number' && Number.isSafeInteger(t.site) && t.site > 0)),
    endpoint: (s) => `/api/journal-probes/?${query(s)}`,
    expectedStatus: [200, 201],
    receiptPath: (s, _t, key) => `/api/journal-probes/commands/${key}/?${query(s)}`,
    withCreatedAt: true,
    store,
    maxRecordLength: 200_000,
    texts: TEXTS,
  });
}

export function probeBody(organization: number, text: string, qty: string) {
  return (key: string) => ({ command_id: key, idempotency_key: key, organization, text, qty });
}
