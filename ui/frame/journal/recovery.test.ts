import { afterEach, describe, expect, it, vi } from 'vitest';
import { quarantineKey, queueKey } from './offlineQueue';
import { recoveryFileName, saveRecoveryCopy } from './recovery';

afterEach(() => {
  window.localStorage.clear();
  delete (window as unknown as Record<string, unknown>).showSaveFilePicker;
});

function picker(readBack: (written: string) => string) {
  let written = '';
  const handle = {
    createWritable: async () => ({ write: async (data: string) => void (written = data), close: async () => undefined }),
    getFile: async () => new File([readBack(written)], 'x.json'),
  };
  const pick = vi.fn(async () => handle);
  (window as unknown as Record<string, unknown>).showSaveFilePicker = pick;
  return { pick, written: () => written };
}

describe('recovery copy', () => {
  it('is written through the save-file picker, read back, and leaves the queue as it was', async () => {
    window.localStorage.setItem(queueKey(7, 1), '[{"broken"');
    window.localStorage.setItem(quarantineKey(7, 1), '{"version":1,"snapshots":[]}');
    const { pick, written } = picker((w) => w);
    await expect(saveRecoveryCopy(7, 1)).resolves.toBe('saved');
    const options = (pick.mock.calls[0] as unknown as [{ suggestedName: string; types: unknown }])[0];
    expect(options.suggestedName).toMatch(/^qor-offline-recovery-u7-o1-[0-9a-f-]{36}\.json$/);
    expect(options.types).toEqual([{ description: 'Копия команд QOR STUDIO (JSON)', accept: { 'application/json': ['.json'] } }]);
    expect(written()).toBe(
      JSON.stringify({ format: 'qor-offline-recovery-v1', user_id: 7, organization_id: 1, queue_raw: '[{"broken"', quarantine_raw: '{"version":1,"snapshots":[]}' }, null, 2),
    );
    expect(window.localStorage.getItem(queueKey(7, 1))).toBe('[{"broken"');
  });

  it('reports a file whose content differs when read back', async () => {
    picker((w) => w.slice(1));
    await expect(saveRecoveryCopy(7, 1)).rejects.toThrow('Запись файла не подтверждена: содержимое при проверке отличается.');
  });

  it('makes only safe file names', () => {
    expect(recoveryFileName(7, 1, 'abc')).toBe('qor-offline-recovery-u7-o1-abc.json');
    expect(() => recoveryFileName(7, 1, '../x')).toThrow();
  });
});
