// The recovery copy of a user's offline queue and quarantine: the two stored texts exactly as
// found, saved as a file the user keeps. Saving never changes the queue.

import { isMobileShell } from '../runtime';
import { JournalError } from './errors';
import { newCommandKey } from './keys';
import { QUEUE_TEXT, quarantineKey, queueKey } from './offlineQueue';
import { readText, storeOf } from './storage';

export function recoveryCopy(user: number, organization: number): string {
  const store = storeOf('local');
  return JSON.stringify(
    {
      format: 'qor-offline-recovery-v1',
      user_id: user,
      organization_id: organization,
      queue_raw: readText(store, queueKey(user, organization)),
      quarantine_raw: readText(store, quarantineKey(user, organization)),
    },
    null,
    2,
  );
}

const FILE_NAME = /^[A-Za-z0-9._-]+\.json$/;

export function recoveryFileName(user: number, organization: number, key = newCommandKey()): string {
  const name = `qor-offline-recovery-u${user}-o${organization}-${key}.json`;
  if (!FILE_NAME.test(name)) throw new Error('recovery_file_name');
  return name;
}

interface WritableFile {
  write(data: string): Promise<void>;
  close(): Promise<void>;
}
interface SaveHandle {
  createWritable(): Promise<WritableFile>;
  getFile(): Promise<File>;
}
type SavePicker = (options: object) => Promise<SaveHandle>;

/** Saves the recovery copy: a save-file picker with read-back, else an ordinary download. */
export async function saveRecoveryCopy(user: number, organization: number): Promise<'saved' | 'downloaded'> {
  const text = recoveryCopy(user, organization);
  const name = recoveryFileName(user, organization);
  if (isMobileShell()) throw new JournalError('storage', QUEUE_TEXT.shellUnsupported);
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
  if (typeof picker === 'function') {
    const handle = await picker.call(window, {
      suggestedName: name,
      types: [{ description: QUEUE_TEXT.pickerType, accept: { 'application/json': ['.json'] } }],
    });
    const file = await handle.createWritable();
    await file.write(text);
    await file.close();
    const back = await (await handle.getFile()).text();
    if (back !== text) throw new JournalError('storage', QUEUE_TEXT.fileDiffers);
    return 'saved';
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  }
  return 'downloaded';
}
