export function stepSolids(count: number, opts?: { size?: number; pitch?: number }): string;
