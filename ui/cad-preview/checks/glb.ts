// Structure checks of a binary glTF file before parsing: header, JSON chunk, sizes, references
// and the node graph. Pure over the bytes; any unexpected shape is a code, never an exception.
import { MAX_PREVIEW_BYTES, MIB } from '../limits';
import type { CheckResult } from './stl';

const MAGIC = 0x46546c67; // "glTF"
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;
const MAX_ACCESSOR_BYTES = 96 * MIB;
const MAX_COUNT = 6000000;
const MAX_PRIMITIVES = 5000;
const MAX_JOINTS = 10000;
const MAX_DEPTH = 64;
const MAX_VISITS = 10000;

const ARRAY_LIMITS: Record<string, number> = {
  buffers: 1,
  images: 5000,
  meshes: 5000,
  materials: 5000,
  textures: 5000,
  accessors: 10000,
  bufferViews: 10000,
  nodes: 10000,
  scenes: 64,
};
const COMPONENTS: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
const COMPONENT_BYTES: Record<number, number> = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp']);

type Json = Record<string, unknown>;

class Refused {
  constructor(readonly code: string) {}
}
const refuse = (code: string): never => {
  throw new Refused(code);
};
const invalid = () => refuse('MODEL_INVALID');

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const isIndex = (v: unknown, length: number): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) < length;
const isSize = (v: unknown, max: number): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= max;

function list(json: Json, key: string): Json[] {
  const value = json[key];
  if (value === undefined) return [];
  if (!Array.isArray(value)) return invalid();
  if (value.length > (ARRAY_LIMITS[key] ?? MAX_VISITS)) refuse('PREVIEW_LIMIT');
  for (const entry of value) if (!isObject(entry)) invalid();
  return value as Json[];
}

function ints(value: unknown, length: number): number[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) return invalid();
  for (const v of value) if (!isIndex(v, length)) invalid();
  return value as number[];
}

function header(bytes: Uint8Array): { json: Json; bin: number } {
  if (bytes.length > MAX_PREVIEW_BYTES) refuse('PREVIEW_LIMIT');
  if (bytes.length < 20) invalid();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== MAGIC || view.getUint32(4, true) !== 2 || view.getUint32(8, true) !== bytes.length) invalid();
  const jsonLength = view.getUint32(12, true);
  if (jsonLength > bytes.length - 20 || view.getUint32(16, true) !== CHUNK_JSON) invalid();
  let json: unknown;
  try {
    json = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(20, 20 + jsonLength)));
  } catch {
    return invalid();
  }
  if (!isObject(json)) invalid();
  // The binary chunk, when there is one, follows the JSON chunk.
  let bin = 0;
  const at = 20 + jsonLength;
  if (at + 8 <= bytes.length && view.getUint32(at + 4, true) === CHUNK_BIN) {
    bin = view.getUint32(at, true);
    if (bin > bytes.length - at - 8) invalid();
  }
  return { json: json as Json, bin };
}

function check(bytes: Uint8Array): void {
  const { json, bin } = header(bytes);
  const buffers = list(json, 'buffers');
  const images = list(json, 'images');
  const meshes = list(json, 'meshes');
  list(json, 'materials');
  list(json, 'textures');
  const accessors = list(json, 'accessors');
  const views = list(json, 'bufferViews');
  const nodes = list(json, 'nodes');
  const scenes = list(json, 'scenes');
  const skins = list(json, 'skins');

  for (const node of nodes) {
    const ext = node.extensions;
    if (isObject(ext) && Object.hasOwn(ext, 'EXT_mesh_gpu_instancing')) refuse('GLB_INSTANCING_PREVIEW_UNSUPPORTED');
  }
  for (const buffer of buffers) {
    if (buffer.uri !== undefined || !isSize(buffer.byteLength, MAX_PREVIEW_BYTES)) refuse('GLB_EXTERNAL_RESOURCES_REJECTED');
    // Without an address the buffer is the file's binary chunk.
    if ((buffer.byteLength as number) > bin) invalid();
  }
  for (const image of images) {
    if (image.uri !== undefined || !IMAGE_TYPES.has(image.mimeType as string)) refuse('GLB_EXTERNAL_RESOURCES_REJECTED');
    if (!isIndex(image.bufferView, views.length)) invalid();
  }

  for (const view of views) {
    if (!isIndex(view.buffer, buffers.length)) invalid();
    const size = buffers[view.buffer as number].byteLength as number;
    const offset = view.byteOffset ?? 0;
    if (!isSize(offset, size) || !isSize(view.byteLength, size - (offset as number))) invalid();
    if (view.byteStride !== undefined && !(Number.isInteger(view.byteStride) && (view.byteStride as number) >= 4 && (view.byteStride as number) <= 252)) invalid();
  }

  const fits = (viewIndex: unknown, offset: unknown, count: number, element: number) => {
    if (!isIndex(viewIndex, views.length)) return false;
    const view = views[viewIndex];
    const stride = (view.byteStride as number | undefined) ?? element;
    const start = offset ?? 0;
    if (!isSize(start, view.byteLength as number)) return false;
    return (start as number) + (count - 1) * Math.max(stride, element) + element <= (view.byteLength as number);
  };

  let weighted = 0;
  for (const accessor of accessors) {
    const components = COMPONENTS[accessor.type as string];
    const componentBytes = COMPONENT_BYTES[accessor.componentType as number];
    if (!components || !componentBytes || !Object.hasOwn(COMPONENTS, accessor.type as string)) invalid();
    const count = accessor.count;
    if (!Number.isInteger(count) || (count as number) < 1) invalid();
    if ((count as number) > MAX_COUNT) refuse('PREVIEW_LIMIT');
    weighted += (count as number) * components * Math.max(4, componentBytes);
    if (weighted > MAX_ACCESSOR_BYTES) refuse('PREVIEW_LIMIT');
    const sparse = accessor.sparse;
    if (accessor.bufferView !== undefined || sparse === undefined) {
      if (!fits(accessor.bufferView, accessor.byteOffset, count as number, components * componentBytes)) invalid();
    }
    if (sparse !== undefined) {
      if (!isObject(sparse) || !isObject(sparse.indices) || !isObject(sparse.values)) return invalid();
      const sparseCount = sparse.count;
      if (!Number.isInteger(sparseCount) || (sparseCount as number) < 1 || (sparseCount as number) > (count as number)) invalid();
      const indexType = sparse.indices.componentType as number;
      if (indexType !== 5121 && indexType !== 5123 && indexType !== 5125) invalid();
      if (!fits(sparse.indices.bufferView, sparse.indices.byteOffset, sparseCount as number, COMPONENT_BYTES[indexType])) invalid();
      if (!fits(sparse.values.bufferView, sparse.values.byteOffset, sparseCount as number, components * componentBytes)) invalid();
    }
  }

  let primitives = 0;
  const primitivesOf: number[] = [];
  for (const mesh of meshes) {
    if (!Array.isArray(mesh.primitives)) invalid();
    const prims = mesh.primitives as unknown[];
    primitives += prims.length;
    if (primitives > MAX_PRIMITIVES) refuse('PREVIEW_LIMIT');
    for (const p of prims) {
      if (!isObject(p) || !isObject(p.attributes)) invalid();
      const prim = p as Json;
      for (const a of Object.values(prim.attributes as Json)) if (!isIndex(a, accessors.length)) invalid();
      if (prim.indices !== undefined && !isIndex(prim.indices, accessors.length)) invalid();
      if (Array.isArray(prim.targets)) {
        for (const t of prim.targets) {
          if (!isObject(t)) invalid();
          for (const a of Object.values(t as Json)) if (!isIndex(a, accessors.length)) invalid();
        }
      }
    }
    primitivesOf.push(prims.length);
  }

  let joints = 0;
  for (const skin of skins) {
    const own = ints(skin.joints, nodes.length);
    if (own.length > MAX_JOINTS) refuse('PREVIEW_LIMIT');
    joints += own.length;
    if (joints > MAX_JOINTS) refuse('PREVIEW_LIMIT');
    if (skin.skeleton !== undefined && !isIndex(skin.skeleton, nodes.length)) invalid();
    if (skin.inverseBindMatrices !== undefined && !isIndex(skin.inverseBindMatrices, accessors.length)) invalid();
  }

  // Every node: valid references and one parent at most, so that no node graph can loop.
  const parent = new Int32Array(nodes.length).fill(-1);
  nodes.forEach((node, index) => {
    if (node.mesh !== undefined && !isIndex(node.mesh, meshes.length)) invalid();
    if (node.skin !== undefined && !isIndex(node.skin, skins.length)) invalid();
    for (const child of ints(node.children, nodes.length)) {
      if (child === index || parent[child] !== -1) invalid();
      parent[child] = index;
    }
  });

  let visits = 0;
  let met = 0;
  const onPath = new Uint8Array(nodes.length);
  const walk = (index: number, depth: number) => {
    if (depth >= MAX_DEPTH) refuse('PREVIEW_LIMIT');
    if (onPath[index]) invalid();
    if (++visits > MAX_VISITS) refuse('PREVIEW_LIMIT');
    const node = nodes[index];
    if (node.mesh !== undefined) {
      met += primitivesOf[node.mesh as number];
      if (met > MAX_PRIMITIVES) refuse('PREVIEW_LIMIT');
    }
    onPath[index] = 1;
    for (const child of ints(node.children, nodes.length)) walk(child, depth + 1);
    onPath[index] = 0;
  };
  for (const scene of scenes) for (const root of ints(scene.nodes, nodes.length)) walk(root, 0);
  if (json.scene !== undefined && !isIndex(json.scene, scenes.length)) invalid();
  // Nodes outside every scene are loaded too (as joints or by reference); none may sit in a cycle.
  for (let i = 0; i < nodes.length; i++) {
    let steps = 0;
    for (let at = parent[i]; at !== -1; at = parent[at]) {
      if (at === i || ++steps > MAX_DEPTH) refuse(at === i ? 'MODEL_INVALID' : 'PREVIEW_LIMIT');
    }
  }
}

export function checkGlb(bytes: Uint8Array): CheckResult {
  try {
    check(bytes);
    return 'ok';
  } catch (err) {
    if (err instanceof Refused) return err.code;
    // A shape the checks did not foresee is a refusal all the same.
    return 'MODEL_INVALID';
  }
}
