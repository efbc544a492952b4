// Small valid files of every checked kind, built in code so tests can bend them one field at a time.

export function binaryStl(facets: number, declared = facets): Uint8Array {
  const bytes = new Uint8Array(84 + 50 * facets);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, declared, true);
  for (let f = 0; f < facets; f++) {
    const at = 84 + 50 * f;
    // normal, then three corners of a small triangle
    const values = [0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0];
    values.forEach((v, i) => view.setFloat32(at + 4 * i, v + f, true));
  }
  return bytes;
}

export function textStl(facets: number, lead = ''): string {
  const facet = 'facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n endloop\nendfacet\n';
  return `${lead}solid part\n${facet.repeat(facets)}endsolid part\n`;
}

export function objText(faces: number): string {
  return `# part\no part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n${'f 1 2 3 4\n'.repeat(faces)}`;
}

export const utf8 = (text: string) => new TextEncoder().encode(text);

/** A GLB file around the JSON (padded to 4 bytes) and an optional binary chunk. */
export function glb(json: unknown, bin?: Uint8Array): Uint8Array {
  const pad = (b: Uint8Array, fill: number) => {
    const out = new Uint8Array(Math.ceil(b.length / 4) * 4).fill(fill);
    out.set(b);
    return out;
  };
  const jsonBytes = pad(utf8(JSON.stringify(json)), 0x20);
  const binBytes = bin ? pad(bin, 0) : null;
  const total = 12 + 8 + jsonBytes.length + (binBytes ? 8 + binBytes.length : 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonBytes.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.set(jsonBytes, 20);
  if (binBytes) {
    const at = 20 + jsonBytes.length;
    view.setUint32(at, binBytes.length, true);
    view.setUint32(at + 4, 0x004e4942, true);
    out.set(binBytes, at + 8);
  }
  return out;
}

/** The JSON of a one-triangle model whose 36 bytes of positions sit in the binary chunk. */
export function triangleJson(): Record<string, unknown> & { [k: string]: any } {
  return {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0, name: 'part' }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }],
    buffers: [{ byteLength: 36 }],
  };
}

export function triangleBin(): Uint8Array {
  return new Uint8Array(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);
}

export const triangleGlb = (json = triangleJson()) => glb(json, triangleBin());

/** A worker answer as the worker sends it: `meshes` triangles, one node holding them all. */
export function cadAnswer(id: number, meshes = 1) {
  return {
    kind: 'result',
    id,
    version: '0.0.23',
    unit: 'mm',
    params: { linearUnit: 'millimeter', linearDeflectionType: 'bounding_box_ratio', linearDeflection: 0.001, angularDeflection: 0.5 },
    root: { name: 'root', meshes: [], children: [{ name: 'part', meshes: Array.from({ length: meshes }, (_, i) => i), children: [] }] },
    meshes: Array.from({ length: meshes }, (_, i) => ({
      position: new Float32Array([0, 0, i, 1, 0, i, 0, 1, i]),
      index: new Uint32Array([0, 1, 2]),
      normal: i % 2 ? null : new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]),
    })),
  };
}
