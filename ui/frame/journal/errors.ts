// The one error type of the command journal: its message is the user-facing text.

export type JournalErrorKind =
  | 'busy' // the scope already has a pending or unreadable record
  | 'scope' // a scope member is not a positive integer
  | 'context' // the screen's context or the session changed
  | 'storage' // a write or removal was not confirmed by reading it back
  | 'damaged' // a stored record failed its checks; it keeps blocking its scope
  | 'mismatch' // an answer or receipt does not belong to the stored command
  | 'missing' // nothing stored to check
  | 'refused' // the service refused the command for good
  | 'offline'
  | 'limit';

export class JournalError extends Error {
  readonly kind: JournalErrorKind;

  constructor(kind: JournalErrorKind, message: string) {
    super(message);
    this.name = 'JournalError';
    this.kind = kind;
  }
}
