// How the page's writes go through the command journal: stock operations as durable intents,
// plant-scope commands as guarded commands. Screens turn the journal's errors into texts here.
import {
  JournalError, listStockIntents, retryStockOperation, startStockOperation, stockIntentLines, type CommandScope, type StockIntent,
} from '../../frame/journal';
import { PLANT_TEXT, plantCommands, type PlantCommand, type PlantTarget } from './commands';
import type { StockMode } from './commands';

export type { StockIntent };

export type StockOutcome =
  | { state: 'confirmed'; answer: unknown }
  | { state: 'refused'; text: string }
  | { state: 'uncertain'; text: string };

export interface StockIntentList {
  intents: StockIntent[];
  /** Why the stored operations could not be listed whole; new operations are refused meanwhile. */
  error: string | null;
}

export function stockIntents(actor: number, organization: number): StockIntentList {
  try {
    return { intents: listStockIntents(actor, organization).map((l) => l.intent), error: null };
  } catch (error) {
    return { intents: [], error: error instanceof Error ? error.message : String(error) };
  }
}

/** Refused before anything was stored, or refused for good by the service: the form may be corrected and sent anew. */
const FINAL = new Set(['busy', 'offline', 'scope', 'refused', 'limit']);

function outcomeOf(error: unknown): StockOutcome {
  const text = error instanceof Error ? error.message : String(error);
  return error instanceof JournalError && FINAL.has(error.kind) ? { state: 'refused', text } : { state: 'uncertain', text };
}

export async function sendStockOperation(
  scope: { actor: number; organization: number }, mode: StockMode, body: Record<string, unknown>, isCurrent: () => boolean,
): Promise<StockOutcome> {
  try {
    return { state: 'confirmed', answer: await startStockOperation(scope, mode, body, { isCurrent }) };
  } catch (error) {
    return outcomeOf(error);
  }
}

export async function checkStockOperation(scope: { actor: number; organization: number }, id: string, isCurrent: () => boolean): Promise<StockOutcome> {
  try {
    return { state: 'confirmed', answer: await retryStockOperation(scope.actor, scope.organization, id, { isCurrent }) };
  } catch (error) {
    return outcomeOf(error);
  }
}

export const stockIntentCardLines = stockIntentLines;

export type PlantOutcome =
  | { state: 'committed'; result: unknown; text: string }
  | { state: 'rejected'; text: string }
  | { state: 'failed'; text: string };

const ANY: PlantTarget = { operation: 'refresh', warehouse: null, item: null, hold: null };

export function plantPending(scope: CommandScope): boolean {
  return plantCommands.pending(scope, ANY) !== 'none';
}

export async function runPlantCommand(scope: CommandScope, command: PlantCommand, isCurrent: () => boolean): Promise<PlantOutcome> {
  try {
    const outcome = await plantCommands.start(scope, command.target, command.body, { isCurrent });
    return outcome.state === 'committed'
      ? { state: 'committed', result: outcome.result, text: PLANT_TEXT.confirmed }
      : { state: 'rejected', text: PLANT_TEXT.rejected };
  } catch (error) {
    return { state: 'failed', text: error instanceof Error ? error.message : String(error) };
  }
}

/** Settles the plant's stored command by its own receipt. */
export async function checkPlantCommand(scope: CommandScope, isCurrent: () => boolean): Promise<PlantOutcome> {
  try {
    const outcome = await plantCommands.resume(scope, ANY, { isCurrent });
    return outcome.state === 'committed'
      ? { state: 'committed', result: outcome.result, text: PLANT_TEXT.checkedCommitted }
      : { state: 'rejected', text: PLANT_TEXT.checkedRejected };
  } catch (error) {
    return { state: 'failed', text: error instanceof Error ? error.message : String(error) };
  }
}
