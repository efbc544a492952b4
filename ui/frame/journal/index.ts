// The command journal as work modules use it. A module describes its commands (commands.ts)
// with these mechanisms and never re-implements them.

export { bodyDigest, canonicalJson, sha256Hex, COMMAND_JSON_ERROR } from './canonical';
export { isCommandKey, isScopeId, isV4CommandKey, newCommandKey } from './keys';
export { compareAndDelete, compareAndWrite, readText, storeOf, type StoreKind } from './storage';
export { counterValue, machineQuantity, sameInstant, sameStockQuantity, sameText, sameThousandths, stockQuantity, thousandths, trimText } from './exact';
export { checkReceipt, receiptMismatch, type Receipt, type ReceiptExpectation } from './receipt';
export { JournalError, type JournalErrorKind } from './errors';
export { LockUnavailable, locksAvailable, withExclusiveLock } from './locks';
export {
  guardedCommand,
  type CommandContext,
  type CommandScope,
  type GuardedCommand,
  type GuardedCommandDescription,
  type GuardedOutcome,
  type GuardedRecord,
  type GuardedTexts,
  type PendingState,
} from './guarded';
export { durableRecords, isFinalRefusal, LOCK_REFUSAL, type DurableDescription, type DurableTexts } from './durable';
export {
  listStockIntents,
  retryStockOperation,
  startStockOperation,
  stockAnswerMatches,
  stockIntentKey,
  stockIntentLines,
  stockIntentName,
  validStockBody,
  STOCK_ENDPOINT,
  STOCK_TEXT,
  type StockIntent,
  type StockMode,
} from './stockIntents';
export {
  enqueueAction,
  findAction,
  queueCounts,
  submitAction,
  synchroniseQueue,
  userQueueCounts,
  validWorkEvent,
  QUEUE_TEXT,
  type ActionType,
  type OfflineAction,
  type QueueCounts,
} from './offlineQueue';
export { recoveryCopy, recoveryFileName, saveRecoveryCopy } from './recovery';
export { RecoveryCard, type RecoveryItem, type RecoveryCardProps } from './RecoveryCard';
export { QueueRecoveryNotice } from './QueueRecoveryNotice';
export { usePendingLocalCommands } from './usePendingLocalCommands';
