// @vitest-environment node
// Hostile files: valid fixtures bent at random. A check never throws, and whatever it passes the
// three.js loader takes without an uncaught error or a hang. Short fixed-seed runs by default;
// QOR_FUZZ_RUNS=<n> (and QOR_FUZZ_SEED=<seed>) for long runs.
import { readFileSync } from 'node:fs';
import fc from 'fast-check';
import { BufferAttribute, BufferGeometry } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { describe, expect, it } from 'vitest';
import { checkCadResult } from './checks/cadResult';
import { checkGlb } from './checks/glb';
import { checkObj } from './checks/obj';
import { checkStl, countTextStl } from './checks/stl';
import { checkStlByWords, countByWords } from './testing/stlWordScan';
import { binaryStl, cadAnswer, glb, objText, textStl, triangleBin, triangleJson, utf8 } from './testing/fixtures';

const runs = Number(process.env.QOR_FUZZ_RUNS ?? 150);
const settings = { seed: Number(process.env.QOR_FUZZ_SEED ?? 20261214), numRuns: runs };
const CODES = new Set(['ok', 'PREVIEW_LIMIT', 'INVALID_STL', 'MODEL_INVALID', 'GLB_EXTERNAL_RESOURCES_REJECTED', 'GLB_INSTANCING_PREVIEW_UNSUPPORTED']);

const demoGlb = new Uint8Array(readFileSync(new URL('../../dev-service/media/demo/bracket.glb', import.meta.url)));
const demoObj = readFileSync(new URL('../../dev-service/media/demo/bracket.obj', import.meta.url), 'utf8');

/** Byte-level damage: flips, overwrites, truncation and little-endian counts at chosen offsets. */
const damage = (base: Uint8Array) =>
  fc.array(
    fc.oneof(
      fc.record({ op: fc.constant('flip' as const), at: fc.nat(), bit: fc.nat(7) }),
      fc.record({ op: fc.constant('cut' as const), at: fc.nat() }),
      fc.record({
        op: fc.constant('u32' as const),
        at: fc.nat(),
        value: fc.constantFrom(0, 1, 2000000, 2000001, 3000000, 2 ** 31 + 1, 0xffffffff, base.length, base.length - 20),
      }),
    ),
    { maxLength: 4 },
  ).map((ops) => {
    let bytes = base.slice();
    for (const op of ops) {
      if (bytes.length === 0) break;
      const at = op.at % bytes.length;
      if (op.op === 'flip') bytes[at] ^= 1 << op.bit;
      else if (op.op === 'cut') bytes = bytes.slice(0, at);
      else if (at + 4 <= bytes.length) new DataView(bytes.buffer).setUint32(at, op.value >>> 0, true);
    }
    return bytes;
  });

/** Settles within `ms` or fails the property: a hang is a fault like a crash. */
async function settles<T>(work: () => T | Promise<T>, ms = 10000): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hang = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('loader hung')), ms);
  });
  try {
    await Promise.race([Promise.resolve().then(work).catch(() => undefined), hang]);
  } finally {
    clearTimeout(timer);
  }
}

const asBuffer = (b: Uint8Array) => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;

describe('hostile STL', () => {
  const fixtures = [binaryStl(3), utf8(textStl(3)), utf8(textStl(2, '  '))];
  it('is refused with a code or parsed', () => {
    fc.assert(
      fc.property(fc.constantFrom(...fixtures).chain(damage), (bytes) => {
        const code = checkStl(bytes);
        expect(CODES.has(code)).toBe(true);
        expect(code).toBe(checkStlByWords(bytes));
        // A passed STL parses without an exception (an empty result is for the scene to refuse).
        if (code === 'ok') expect(() => new STLLoader().parse(asBuffer(bytes))).not.toThrow();
      }),
      settings,
    );
  });

  // The keyword scan passes over 32-bit words without "f", "s" or "v": it must count what the
  // word-by-word scan counts on any text, at any alignment of the bytes in their buffer.
  it('counts and judges as the word-by-word scan does', () => {
    const facet = textStl(1).split('\n').slice(1, -2).join('\n') + '\n';
    const piece = fc.oneof(
      fc.constantFrom('solid', 'endsolid', 'facet', 'endfacet', 'vertex', 'end', 'endend', 'facets', 'xvertex', 'soli', 's', 'f', 'v', 'e'),
      fc.constantFrom(' ', '  ', '\t', '\n', '\n', '\r', '\r\n', '\v', '\f', '\x00', '\x1f', 'é', '0', '-1.5e+3'),
      fc.constant(facet),
      fc.string({ maxLength: 6 }),
    );
    const text = fc.tuple(fc.constantFrom('solid x\n', '  solid', '    solid', '     solid', 'xsolid', '\tsolid\n', 'endsolid'), fc.array(piece, { maxLength: 40 }));
    fc.assert(
      fc.property(text, fc.nat(3), ([head, pieces], offset) => {
        const encoded = utf8(head + pieces.join(''));
        const bytes = new Uint8Array(encoded.length + offset).subarray(offset);
        bytes.set(encoded);
        expect(countTextStl(bytes)).toEqual(countByWords(bytes));
        expect(checkStl(bytes)).toBe(checkStlByWords(bytes));
      }),
      { ...settings, numRuns: runs * 10 },
    );
  });
});

describe('hostile OBJ', () => {
  const line = fc.oneof(
    fc.constantFrom('f 1 2', 'f 1 2 3', 'o part', 'g', 'l 1', 'p', '# note', 'v 1 2 3', 'f 1/1/1 2/2/2 3/3/3', 'mtllib x.mtl', 'usemtl steel', '\\', 'f -1 -2 -3', 'f 99 98 97'),
    fc.string({ maxLength: 40 }),
  );
  it('is refused with a code or parsed', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom(objText(2), demoObj),
        fc.array(fc.tuple(fc.nat(), line), { maxLength: 6 }),
        fc.constantFrom('\n', '\r\n', '\\\n'),
        async (base, inserts, eol) => {
          const lines = base.split('\n');
          for (const [at, text] of inserts) lines.splice(at % (lines.length + 1), 0, text);
          const bytes = utf8(lines.join(eol));
          const code = checkObj(bytes);
          expect(CODES.has(code)).toBe(true);
          if (code === 'ok') await settles(() => new OBJLoader().parse(new TextDecoder().decode(bytes)));
        },
      ),
      settings,
    );
  });

  it('counts faces with indices a line break or limit away', () => {
    fc.assert(
      fc.property(fc.integer({ min: 0, max: 8 }), (tokens) => {
        const code = checkObj(utf8(`f${' 1'.repeat(tokens)}\n`));
        expect(code).toBe(tokens < 3 ? 'MODEL_INVALID' : 'ok');
      }),
      settings,
    );
  });
});

describe('hostile GLB', () => {
  const interesting = fc.constantFrom<unknown>(
    -1, 0, 1, 2, 3, 63, 64, 65, 4999, 5000, 5001, 9999, 10000, 10001, 6000000, 6000001, 2 ** 32, 1.5, NaN, null, 'x',
    'https://cdn.example/x.bin', 'data:application/octet-stream;base64,AAAA', [], [0], [0, 0], [1, 0], {}, { uri: 'x.png' },
    { EXT_mesh_gpu_instancing: {} }, 5120, 5125, 5126, 'SCALAR', 'MAT4',
  );
  // Paths of the triangle model where a value may go.
  const paths = [
    ['scene'], ['scenes', 0, 'nodes'], ['nodes', 0, 'mesh'], ['nodes', 0, 'children'], ['nodes', 0, 'extensions'],
    ['nodes', 1], ['meshes', 0, 'primitives', 0, 'indices'], ['meshes', 0, 'primitives', 0, 'attributes', 'POSITION'],
    ['accessors', 0, 'count'], ['accessors', 0, 'componentType'], ['accessors', 0, 'type'], ['accessors', 0, 'byteOffset'],
    ['accessors', 0, 'bufferView'], ['accessors', 0, 'sparse'], ['bufferViews', 0, 'byteOffset'], ['bufferViews', 0, 'byteLength'],
    ['bufferViews', 0, 'byteStride'], ['bufferViews', 0, 'buffer'], ['buffers', 0, 'byteLength'], ['buffers', 0, 'uri'],
    ['images'], ['images', 0], ['textures'], ['skins'], ['skins', 0, 'joints'], ['nodes', 0, 'skin'],
  ] as (string | number)[][];
  const edits = fc.array(fc.tuple(fc.constantFrom(...paths), interesting), { maxLength: 4 });

  const loads = (bytes: Uint8Array) => settles(() => new GLTFLoader().parseAsync(asBuffer(bytes), ''));

  it('is refused with a code or parsed, bent field by field', async () => {
    await fc.assert(
      fc.asyncProperty(edits, async (changes) => {
        const json = triangleJson() as Record<string, unknown>;
        for (const [path, value] of changes) {
          let at: Record<string | number, unknown> = json;
          for (const key of path.slice(0, -1)) {
            if (typeof at[key] !== 'object' || at[key] === null) at[key] = typeof key === 'number' ? {} : {};
            at = at[key] as Record<string | number, unknown>;
          }
          at[path[path.length - 1]] = structuredClone(value);
        }
        const bytes = glb(json, triangleBin());
        const code = checkGlb(bytes);
        expect(CODES.has(code)).toBe(true);
        if (code === 'ok') await loads(bytes);
      }),
      settings,
    );
  });

  it('is refused with a code or parsed, bent byte by byte', async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(demoGlb, glb(triangleJson(), triangleBin())).chain(damage), async (bytes) => {
        const code = checkGlb(bytes);
        expect(CODES.has(code)).toBe(true);
        if (code === 'ok') await loads(bytes);
      }),
      settings,
    );
  });
});

describe('hostile CAD results', () => {
  const value = fc.constantFrom<unknown>(NaN, Infinity, -Infinity, 1e39, -1, 0, 3, 2 ** 32, 1.5, null, undefined, 'x', [], {}, new Float64Array(9), new Uint16Array(3));
  it('never throws, and what passes makes finite geometry', () => {
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.nat(), fc.constantFrom('position', 'index', 'normal', 'node', 'meshes', 'field'), fc.nat(), value), { maxLength: 5 }), (changes) => {
        const answer = cadAnswer(9, 3) as unknown as Record<string, any>;
        for (const [m, what, at, v] of changes) {
          // An earlier change may have removed what a later one reaches for.
          if (!Array.isArray(answer.meshes) || !answer.meshes[m % 3] || !answer.root?.children?.[0]) break;
          const mesh = answer.meshes[m % 3];
          if (what === 'position' || what === 'index' || what === 'normal') {
            if (ArrayBuffer.isView(mesh[what]) && typeof v === 'number') (mesh[what] as Float32Array)[at % 9] = v;
            else mesh[what] = v;
          } else if (what === 'node') {
            // cycles, shared nodes and bad mesh references
            const child = answer.root.children[0];
            child.children.push(at % 2 ? answer.root : child);
          } else if (what === 'meshes') {
            answer.root.children[0].meshes.push(v);
          } else {
            answer[['kind', 'id', 'version', 'unit', 'root', 'meshes'][at % 6]] = v;
          }
        }
        const checked = checkCadResult(answer, 9);
        if (!checked.ok) {
          expect(['CAD_INVALID_OR_LIMIT_RESULT', 'CAD_PREVIEW_LIMIT']).toContain(checked.code);
          return;
        }
        for (const mesh of checked.result.meshes) {
          const g = new BufferGeometry();
          g.setAttribute('position', new BufferAttribute(mesh.position, 3));
          g.setIndex(new BufferAttribute(mesh.index, 1));
          g.computeBoundingBox();
          expect(Number.isFinite(g.boundingBox!.min.x + g.boundingBox!.max.z)).toBe(true);
        }
      }),
      settings,
    );
  });
});
