// The page's own check of what the CAD worker answers: the same rules the worker applies, so
// that a worker that misbehaves (or a message that is not the worker's) shows nothing.
import {
  CAD_MAX_DEPTH,
  CAD_MAX_MESHES,
  CAD_MAX_NAME,
  CAD_MAX_NODES,
  CAD_MAX_TRIANGLES,
  CAD_MAX_VERTICES,
  CAD_VERSION,
} from '../limits';

export interface CadMesh {
  position: Float32Array;
  index: Uint32Array;
  normal: Float32Array | null;
}

export interface CadNode {
  name: string;
  meshes: number[];
  children: CadNode[];
}

export interface CadResult {
  id: number;
  root: CadNode;
  meshes: CadMesh[];
}

export type CadCheck = { ok: true; result: CadResult } | { ok: false; code: string };

const INVALID = 'CAD_INVALID_OR_LIMIT_RESULT';

class Refused {
  constructor(readonly code: string) {}
}
const refuse = (code = INVALID): never => {
  throw new Refused(code);
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

function mesh(value: unknown, totals: { vertices: number; triangles: number }): CadMesh {
  if (!isObject(value)) return refuse();
  const { position, index, normal } = value;
  if (!(position instanceof Float32Array) || !(index instanceof Uint32Array)) return refuse();
  if (!position.length || !index.length || position.length % 3 || index.length % 3) refuse();
  const count = position.length / 3;
  totals.vertices += count;
  totals.triangles += index.length / 3;
  if (totals.vertices > CAD_MAX_VERTICES || totals.triangles > CAD_MAX_TRIANGLES) refuse('CAD_PREVIEW_LIMIT');
  for (let i = 0; i < position.length; i++) if (!Number.isFinite(position[i])) refuse();
  for (let i = 0; i < index.length; i++) if (index[i] >= count) refuse();
  if (normal !== null) {
    if (!(normal instanceof Float32Array) || normal.length !== position.length) refuse();
    for (let i = 0; i < (normal as Float32Array).length; i++) if (!Number.isFinite((normal as Float32Array)[i])) refuse();
  }
  return { position, index, normal: normal as Float32Array | null };
}

function tree(root: unknown, meshCount: number): CadNode {
  const seen = new Set<object>();
  let nodes = 0;
  const copy = (node: unknown, depth: number): CadNode => {
    if (!isObject(node) || seen.has(node) || depth > CAD_MAX_DEPTH || ++nodes > CAD_MAX_NODES) return refuse();
    seen.add(node);
    const { name, meshes, children } = node;
    if (typeof name !== 'string' || name.length > CAD_MAX_NAME) refuse();
    if (!Array.isArray(meshes) || !Array.isArray(children)) return refuse();
    for (const m of meshes) if (!Number.isSafeInteger(m) || m < 0 || m >= meshCount) refuse();
    return { name: name as string, meshes: meshes.slice(), children: Array.from(children, (c) => copy(c, depth + 1)) };
  };
  return copy(root, 1);
}

/** Checks a worker answer to request `id`; never throws. */
export function checkCadResult(data: unknown, id: number): CadCheck {
  try {
    if (!isObject(data) || data.kind !== 'result' || data.id !== id || data.version !== CAD_VERSION || data.unit !== 'mm') {
      return refuse();
    }
    if (!Array.isArray(data.meshes) || data.meshes.length < 1) return refuse();
    if (data.meshes.length > CAD_MAX_MESHES) refuse('CAD_PREVIEW_LIMIT');
    const totals = { vertices: 0, triangles: 0 };
    // Array.from visits holes too (as undefined), where map would skip them.
    const meshes = Array.from(data.meshes, (m) => mesh(m, totals));
    return { ok: true, result: { id, root: tree(data.root, meshes.length), meshes } };
  } catch (err) {
    return { ok: false, code: err instanceof Refused ? err.code : INVALID };
  }
}
