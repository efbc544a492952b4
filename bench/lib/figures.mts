// Rounds, medians and the printed line every benchmark figure shares.
import { loadavg } from 'node:os';

export const median = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Prints "label  median … ms  max … ms  (target … ms)". */
export function report(label: string, times: number[], target?: number): void {
  const figures = `median ${median(times).toFixed(1).padStart(7)} ms  max ${Math.max(...times).toFixed(1).padStart(7)} ms`;
  console.log(`${label.padEnd(60)} ${figures}${target === undefined ? '' : `  (target ${target} ms)`}`);
}

/** One warm-up run, then `rounds` timed runs of `run` (its own figure when it returns a number, else the wall time). */
export async function rounds(count: number, run: () => Promise<unknown>): Promise<number[]> {
  await run();
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    const own = await run();
    times.push(typeof own === 'number' ? own : performance.now() - start);
  }
  return times;
}

export function loadLine(): string {
  return `load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`;
}
