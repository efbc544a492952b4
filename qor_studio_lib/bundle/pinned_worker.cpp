// The CAD-preview worker script as this program ships it. The web-resource
// filter serves "/cad-preview/occt-0.0.23/worker.js" only when the bundle's
// file is byte-identical to this copy, so a changed or substituted worker never
// runs. Edit both copies together; a unit test compares them.
#include "bundle/worker_filter.hpp"

namespace qor::bundle {

namespace {
// The script handles one message at most. The `started` flag ignores later ones, and every outcome
// posts one reply and closes the worker. Input is rejected unless the id is a positive safe
// integer, kind is 'import', format is 'step' or 'iges', the model has 1 byte to 20 MiB, and the
// wasm has exactly WASM_LENGTH bytes. Meshes are copied into fresh typed arrays with finite
// coordinates and in-range indices. The node tree is copied under cycle, depth, node-count and
// name-length limits. The result's buffers go in the transfer list.
constexpr char kPinnedWorker[] = R"qor_worker(/* Fixed code only. The parent supplies bytes, never URLs, tokens or callbacks. */
'use strict';
importScripts('occt-import-js.js');

const MAX_MODEL = 20 * 1048576;
const WASM_LENGTH = 7604031;
const MAX_MESHES = 5000;
const MAX_VERTICES = 2000000;
const MAX_TRIANGLES = 2000000;
const MAX_DEPTH = 64;
const MAX_NODES = 10000;
const MAX_NAME = 255;
const PARAMS = {
  linearUnit: 'millimeter',
  linearDeflectionType: 'bounding_box_ratio',
  linearDeflection: 0.001,
  angularDeflection: 0.5,
};
let started = false;

function bytesOf(value) {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return null;
}

function finish(message, transfer) {
  self.postMessage(message, transfer || []);
  self.close();
}

function fail(id, code) {
  finish({ kind: 'error', id: id, code: code });
}

function copyMesh(mesh, totals) {
  const p = mesh.attributes.position.array;
  const ix = mesh.index.array;
  if (!Array.isArray(p) || !Array.isArray(ix) || !p.length || !ix.length || p.length % 3 || ix.length % 3) {
    throw new Error('mesh');
  }
  const count = p.length / 3;
  totals.vertices += count;
  totals.triangles += ix.length / 3;
  if (totals.vertices > MAX_VERTICES || totals.triangles > MAX_TRIANGLES) throw new Error('limit');
  const position = new Float32Array(p.length);
  for (let i = 0; i < p.length; i++) {
    position[i] = p[i];
    if (typeof p[i] !== 'number' || !Number.isFinite(position[i])) throw new Error('position');
  }
  const index = new Uint32Array(ix.length);
  for (let i = 0; i < ix.length; i++) {
    const v = ix[i];
    if (!Number.isSafeInteger(v) || v < 0 || v >= count) throw new Error('index');
    index[i] = v;
  }
  const n = mesh.attributes.normal && mesh.attributes.normal.array;
  let normal = null;
  if (Array.isArray(n) && n.length === p.length) {
    normal = new Float32Array(n.length);
    for (let i = 0; i < n.length && normal; i++) {
      normal[i] = n[i];
      if (typeof n[i] !== 'number' || !Number.isFinite(normal[i])) normal = null;
    }
  }
  return { position: position, index: index, normal: normal };
}

function copyTree(root, meshCount) {
  const seen = new Set();
  let nodes = 0;
  const copy = (node, depth) => {
    if (!node || typeof node !== 'object' || seen.has(node) || depth > MAX_DEPTH || ++nodes > MAX_NODES) {
      throw new Error('node');
    }
    seen.add(node);
    const meshes = node.meshes === undefined ? [] : node.meshes;
    const children = node.children === undefined ? [] : node.children;
    if (!Array.isArray(meshes) || !Array.isArray(children)) throw new Error('node');
    for (const m of meshes) {
      if (!Number.isSafeInteger(m) || m < 0 || m >= meshCount) throw new Error('node mesh');
    }
    return {
      name: typeof node.name === 'string' ? node.name.slice(0, MAX_NAME) : '',
      meshes: meshes.slice(),
      children: children.map((child) => copy(child, depth + 1)),
    };
  };
  return copy(root, 1);
}

function idOf(message) {
  return message && Number.isSafeInteger(message.id) && message.id > 0 ? message.id : 0;
}

async function run(message, id) {
  const model = message ? bytesOf(message.model) : null;
  const wasm = message ? bytesOf(message.wasm) : null;
  if (!id || message.kind !== 'import' || (message.format !== 'step' && message.format !== 'iges') ||
      !model || model.byteLength === 0 || model.byteLength > MAX_MODEL ||
      !wasm || wasm.byteLength !== WASM_LENGTH) {
    return fail(id, 'CAD_INVALID_INPUT');
  }
  let result;
  try {
    const occt = await occtimportjs({ wasmBinary: wasm, print() {}, printErr() {} });
    result = message.format === 'step' ? occt.ReadStepFile(model, PARAMS) : occt.ReadIgesFile(model, PARAMS);
  } catch (e) {
    return fail(id, 'CAD_IMPORT_FAILED');
  }
  if (!result || result.success !== true || !Array.isArray(result.meshes) || !result.meshes.length) {
    return fail(id, 'CAD_IMPORT_FAILED');
  }
  if (result.meshes.length > MAX_MESHES) return fail(id, 'CAD_PREVIEW_LIMIT');
  let meshes;
  let root;
  try {
    const totals = { vertices: 0, triangles: 0 };
    meshes = result.meshes.map((mesh) => copyMesh(mesh, totals));
    root = copyTree(result.root, meshes.length);
  } catch (e) {
    return fail(id, 'CAD_IMPORT_OR_LIMIT_FAILED');
  }
  const transfer = [];
  for (const m of meshes) {
    transfer.push(m.position.buffer, m.index.buffer);
    if (m.normal) transfer.push(m.normal.buffer);
  }
  finish({ kind: 'result', id: id, version: '0.0.23', unit: 'mm', params: Object.assign({}, PARAMS),
    root: root, meshes: meshes }, transfer);
}

self.onmessage = (event) => {
  if (started) return;
  started = true;
  const id = idOf(event.data);
  run(event.data, id).catch(() => fail(id, 'CAD_IMPORT_OR_LIMIT_FAILED'));
};
)qor_worker";
}  // namespace

// sizeof counts the literal's terminating NUL, so subtracting one gives the script's exact length.
// The filter compares this view byte for byte with the bundle's file, so even one added trailing
// newline makes them differ. The raw string lets the script keep quotes and backslashes unescaped,
// but its text must never contain the closing delimiter sequence.
std::string_view pinned_worker() { return {kPinnedWorker, sizeof kPinnedWorker - 1}; }

}  // namespace qor::bundle
