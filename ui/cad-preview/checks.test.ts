// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { checkCadResult } from './checks/cadResult';
import { checkGlb } from './checks/glb';
import { checkObj } from './checks/obj';
import { checkStl, countTextStl } from './checks/stl';
import { previewKind } from './kinds';
import { mediaAddress } from './mediaFetch';
import { binaryStl, cadAnswer, glb, objText, textStl, triangleBin, triangleGlb, triangleJson, utf8 } from './testing/fixtures';

const demo = (name: string) => new Uint8Array(readFileSync(new URL(`../../dev-service/media/demo/${name}`, import.meta.url)));
const page = { pageHref: 'http://127.0.0.1:8765/app/documents', serviceOrigin: 'https://service.example' };
const refusedAddress = (raw: string) => {
  try {
    mediaAddress(raw, page);
    return 'ok';
  } catch (err) {
    return (err as Error).message;
  }
};
const glbWith = (change: (json: ReturnType<typeof triangleJson>) => void) => {
  const json = triangleJson();
  change(json);
  return checkGlb(glb(json, triangleBin()));
};

describe('edge cases of the preview', () => {
  it.each<[string, () => string, string]>([
    ['binary STL of 84 bytes with a facet count of 0', () => checkStl(binaryStl(0)), 'PREVIEW_LIMIT'],
    ['text STL with two blanks before "solid"', () => checkStl(utf8(textStl(1, '  '))), 'ok'],
    ['text STL whose "solid" begins at byte 5', () => checkStl(utf8(textStl(1, '     '))), 'INVALID_STL'],
    ['GLB with an image referenced by uri', () => glbWith((j) => (j.images = [{ uri: 'https://cdn.example/t.png', mimeType: 'image/png' }])), 'GLB_EXTERNAL_RESOURCES_REJECTED'],
    ['CAD result of 5001 meshes', () => (checkCadResult(cadAnswer(1, 5001), 1) as { code: string }).code, 'CAD_PREVIEW_LIMIT'],
    ['media address on a foreign origin', () => refusedAddress('https://evil.example/media/a.stl'), 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['media address outside "/media/"', () => refusedAddress('/api/documents/1/'), 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
  ])('%s', (_, run, expected) => expect(run()).toBe(expected));
});

describe('preview kinds', () => {
  it.each([
    ['PNG', { kind: 'image', type: 'image/png' }],
    ['jpg', { kind: 'image', type: 'image/jpeg' }],
    ['part.TIF', { kind: 'image', type: 'image/tiff' }],
    ['pdf', { kind: 'pdf' }],
    ['glb', { kind: 'mesh', format: 'glb' }],
    ['stp', { kind: 'cad', format: 'step' }],
    ['IGS', { kind: 'cad', format: 'iges' }],
    ['dxf', { kind: 'none' }],
    ['gltf', { kind: 'none' }],
    ['svg', { kind: 'none' }],
    ['constructor', { kind: 'none' }],
  ])('%s', (format, kind) => expect(previewKind(format)).toEqual(kind));
});

describe('media address rule', () => {
  it.each([
    ['/media/demo/a.stl', 'ok'],
    ['https://service.example/media/a.pdf', 'ok'],
    ['../media/a.stl', 'ok'],
    ['/media/../api/me/', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['/media/a.stl#', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['/media/a.stl#x', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['http://user:pw@127.0.0.1:8765/media/a.stl', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['http://service.example/media/a.stl', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['//service.example.evil/media/a.stl', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['data:model/stl,solid', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
    ['/mediafile.stl', 'DOCUMENT_MEDIA_ORIGIN_REJECTED'],
  ])('%s → %s', (raw, expected) => expect(refusedAddress(raw)).toBe(expected));
});

describe('STL checks', () => {
  it.each<[string, Uint8Array, string]>([
    ['binary, one facet', binaryStl(1), 'ok'],
    ['binary, 2000000 facets declared but length short', binaryStl(1, 2000000), 'INVALID_STL'],
    // 84 + 50 × (2^31 + 1) equals the length of a one-facet file only when wrapped to 32 bits.
    ['binary count that matches the length only in 32-bit arithmetic', binaryStl(1, 2 ** 31 + 1), 'INVALID_STL'],
    ['text with one facet', utf8(textStl(1)), 'ok'],
    ['text missing an endfacet', utf8(textStl(2).replace(/endfacet\n/, '')), 'INVALID_STL'],
    ['text with a vertex too few', utf8(textStl(1).replace('  vertex 0 1 0\n', '')), 'INVALID_STL'],
    ['text with words only inside other words', utf8('solid x\nfacets vertexes endfacetX\nendsolid\n'), 'INVALID_STL'],
    ['text with "facet" on the solid line ignored', utf8(`solid facet\n${textStl(1).split('\n').slice(1).join('\n')}`), 'ok'],
    ['text that is not UTF-8', new Uint8Array([...utf8(textStl(1)), 0xff]), 'INVALID_STL'],
    ['no "solid" at all', utf8('facet vertex'), 'INVALID_STL'],
    ['over 20 MiB', new Uint8Array(20 * 1048576 + 1), 'PREVIEW_LIMIT'],
  ])('%s', (_, bytes, expected) => expect(checkStl(bytes)).toBe(expected));

  // The text loader pairs "facet…endfacet" and "solid…endsolid" as substrings; each one left
  // unpaired is scanned to the end of its text, so thousands of them freeze the page.
  it.each<[string, string, string]>([
    ['facets counted right but all after the last endfacet', `solid x\n${'endfacet\n'.repeat(4000)}${'vertex 0 0 0\n'.repeat(12000)}${'facet\n'.repeat(4000)}endsolid x\n`, 'INVALID_STL'],
    ['unpaired "facet" on an ignored solid line', `${textStl(1).replace('endsolid', `solid ${'facet '.repeat(4000)}\nendsolid`)}`, 'INVALID_STL'],
    ['unpaired "solid" after the last endsolid', `${textStl(1)}solid ${'solid '.repeat(4000)}\n`, 'INVALID_STL'],
    ['a solid named after its tool', textStl(2).replace(/part/g, 'solidpart facet'), 'ok'],
  ])('refuses %s', (_, text, expected) => expect(checkStl(utf8(text))).toBe(expected));

  // Which words count: lines end at "\n" only, and a line is dropped when it begins, after spaces
  // or tabs, with "solid" or "endsolid" (also as the start of a longer word).
  it.each<[string, string, [number, number, number]]>([
    ['keywords between any blanks, CR and form feed included', 'facet\tendfacet\r\nvertex\vvertex\fvertex', [1, 1, 3]],
    ['a solid line led by blanks and tabs', 'x\n \t solid facet\n\tendsolid vertex\nfacet', [1, 0, 0]],
    ['"solid" as the start of a longer word', 'solidity facet\nendsolids vertex\n', [0, 0, 0]],
    ['"solid" after other words or after a CR', 'x solid facet\nx\rsolid facet\n \r endsolid vertex', [2, 0, 1]],
    ['"end" and "endfacet" glued to other words', 'endendfacet xendfacet end facet endfacet', [1, 1, 0]],
    ['a file that ends in a keyword', 'solid\nvertex', [0, 0, 1]],
  ])('counts %s', (_, text, [facets, endfacets, vertices]) => {
    expect(countTextStl(utf8(text))).toEqual({ facets, endfacets, vertices });
  });

  // 20 MiB holds about 3.5 million facet words (the 6 million vertices cannot be reached).
  it.each<[string, string, string]>([
    ['2000000 facet words', 'facet\n'.repeat(2000000), 'INVALID_STL'],
    ['2000001 facet words', 'facet\n'.repeat(2000001), 'PREVIEW_LIMIT'],
    ['2000001 endfacet words', 'endfacet\n'.repeat(2000001), 'PREVIEW_LIMIT'],
    ['2000001 facet words on a solid line', `solid ${'facet '.repeat(2000001)}\n${textStl(1)}`, 'ok'],
  ])('judges %s against the facet limit', (_, body, expected) => {
    expect(checkStl(utf8(`solid x\n${body}`))).toBe(expected);
  });
});

describe('OBJ checks', () => {
  it.each<[string, string | Uint8Array, string]>([
    ['a quad', objText(1), 'ok'],
    ['a face of two indices', 'v 0 0 0\nf 1 2\n', 'MODEL_INVALID'],
    ['a face joined across a continuation', 'f 1 2\\\n 3\n', 'ok'],
    ['a face split only by a continuation', 'f 1 2\\\n3\n', 'MODEL_INVALID'],
    ['5000 groups', 'g a\n'.repeat(5000), 'ok'],
    ['5001 groups', 'o a\n'.repeat(5001), 'PREVIEW_LIMIT'],
    ['1000000 lines', '\n'.repeat(999999), 'ok'],
    ['1000001 lines', '\n'.repeat(1000000), 'PREVIEW_LIMIT'],
    ['a line of 1 MiB and one byte', `# ${'x'.repeat(1048575)}`, 'PREVIEW_LIMIT'],
    ['CRLF line ends', 'f 1 2 3\r\nf 1 2 3\r\n', 'ok'],
    ['6000000 point indices', `p ${'1 '.repeat(500000)}\n`.repeat(12), 'ok'],
    ['6000001 indices in total', `p ${'1 '.repeat(500000)}\n`.repeat(12) + 'l 1\n', 'PREVIEW_LIMIT'],
    // The loader trims and splits lines at every Unicode blank, not only the ASCII ones.
    ['5001 groups led by no-break spaces', '\u00a0o a\n'.repeat(5001), 'PREVIEW_LIMIT'],
    ['a face of two indices led by an em space', '\u2003f 1 2\n', 'MODEL_INVALID'],
    ['6000001 indices behind a byte-order mark', `\ufeffp ${'1 '.repeat(500000)}\n`.repeat(12) + 'l 1\n', 'PREVIEW_LIMIT'],
    ['a face whose indices are split by ideographic spaces', 'f 1\u30002\u30003\n', 'ok'],
    ['a face split by other non-ASCII letters', 'f 1\u00e92\n', 'MODEL_INVALID'],
    ['a broken UTF-8 sequence that only looks like a blank', new Uint8Array([...utf8('f 1 2 '), 0xe2, 0x80, ...utf8('3\n')]), 'ok'],
  ])('%s', (_, text, expected) => expect(checkObj(typeof text === 'string' ? utf8(text) : text)).toBe(expected));
});

describe('GLB checks', () => {
  it('passes the files the exporters write and a minimal triangle', () => {
    expect(checkGlb(demo('bracket.glb'))).toBe('ok');
    expect(checkGlb(triangleGlb())).toBe('ok');
    expect(checkObj(demo('bracket.obj'))).toBe('ok');
  });

  it.each<[string, (j: ReturnType<typeof triangleJson>) => void, string]>([
    ['a buffer with a uri', (j) => (j.buffers[0].uri = 'data:application/octet-stream;base64,AAAA'), 'GLB_EXTERNAL_RESOURCES_REJECTED'],
    ['a buffer over 20 MiB', (j) => (j.buffers[0].byteLength = 20 * 1048576 + 1), 'GLB_EXTERNAL_RESOURCES_REJECTED'],
    ['an image of type GIF', (j) => (j.images = [{ bufferView: 0, mimeType: 'image/gif' }]), 'GLB_EXTERNAL_RESOURCES_REJECTED'],
    ['instancing', (j) => (j.nodes[0].extensions = { EXT_mesh_gpu_instancing: { attributes: {} } }), 'GLB_INSTANCING_PREVIEW_UNSUPPORTED'],
    ['two buffers', (j) => j.buffers.push({ byteLength: 0 }), 'PREVIEW_LIMIT'],
    ['65 scenes', (j) => (j.scenes = Array.from({ length: 65 }, () => ({ nodes: [0] }))), 'PREVIEW_LIMIT'],
    ['a view past its buffer', (j) => (j.bufferViews[0].byteOffset = 4), 'MODEL_INVALID'],
    ['an accessor past its view', (j) => (j.accessors[0].count = 4), 'MODEL_INVALID'],
    ['an unknown accessor type', (j) => (j.accessors[0].type = 'VEC5'), 'MODEL_INVALID'],
    ['an accessor type from the prototype', (j) => (j.accessors[0].type = 'constructor'), 'MODEL_INVALID'],
    ['an accessor count of 6000001', (j) => (j.accessors[0].count = 6000001), 'PREVIEW_LIMIT'],
    ['accessors over 96 MiB together', (j) => (j.accessors = Array.from({ length: 5 }, () => ({ ...j.accessors[0], count: 2000000, type: 'MAT4' }))), 'PREVIEW_LIMIT'],
    ['a sparse count over the accessor count', (j) => (j.accessors[0].sparse = { count: 4, indices: { bufferView: 0, componentType: 5121 }, values: { bufferView: 0 } }), 'MODEL_INVALID'],
    ['a sparse index type of 5126', (j) => (j.accessors[0].sparse = { count: 1, indices: { bufferView: 0, componentType: 5126 }, values: { bufferView: 0 } }), 'MODEL_INVALID'],
    ['5001 primitives', (j) => (j.meshes[0].primitives = Array.from({ length: 5001 }, () => ({ attributes: { POSITION: 0 } }))), 'PREVIEW_LIMIT'],
    ['a node that is its own child', (j) => (j.nodes[0].children = [0]), 'MODEL_INVALID'],
    ['a cycle outside every scene', (j) => j.nodes.push({ children: [2] }, { children: [1] }), 'MODEL_INVALID'],
    ['a chain 64 deep', (j) => {
      j.nodes = Array.from({ length: 65 }, (_, i) => (i < 64 ? { children: [i + 1] } : { mesh: 0 }));
    }, 'PREVIEW_LIMIT'],
    ['a chain 63 deep', (j) => {
      j.nodes = Array.from({ length: 64 }, (_, i) => (i < 63 ? { children: [i + 1] } : { mesh: 0 }));
    }, 'ok'],
    ['5001 primitives met through shared meshes', (j) => {
      j.meshes[0].primitives = Array.from({ length: 50 }, () => ({ attributes: { POSITION: 0 } }));
      j.nodes = [{ children: Array.from({ length: 101 }, (_, i) => i + 1) }, ...Array.from({ length: 101 }, () => ({ mesh: 0 }))];
    }, 'PREVIEW_LIMIT'],
    ['a scene root out of range', (j) => (j.scenes[0].nodes = [1]), 'MODEL_INVALID'],
    ['a skin of 10001 joints', (j) => {
      j.nodes = Array.from({ length: 10000 }, () => ({}));
      j.skins = [{ joints: Array.from({ length: 10001 }, () => 0) }];
    }, 'PREVIEW_LIMIT'],
  ])('%s', (_, change, expected) => expect(glbWith(change)).toBe(expected));

  it.each<[string, (b: Uint8Array) => Uint8Array, string]>([
    ['a wrong magic', (b) => ((b[0] = 0), b), 'MODEL_INVALID'],
    ['version 1', (b) => (new DataView(b.buffer).setUint32(4, 1, true), b), 'MODEL_INVALID'],
    ['a declared length one short', (b) => (new DataView(b.buffer).setUint32(8, b.length - 1, true), b), 'MODEL_INVALID'],
    ['a JSON chunk longer than the file', (b) => (new DataView(b.buffer).setUint32(12, b.length, true), b), 'MODEL_INVALID'],
    ['19 bytes', (b) => b.slice(0, 19), 'MODEL_INVALID'],
    ['JSON that is an array', () => glb([triangleJson()], triangleBin()), 'MODEL_INVALID'],
    ['the binary chunk cut off', (b) => {
      const cut = b.slice(0, b.length - 8);
      new DataView(cut.buffer).setUint32(8, cut.length, true);
      return cut;
    }, 'MODEL_INVALID'],
  ])('%s', (_, bend, expected) => expect(checkGlb(bend(triangleGlb()))).toBe(expected));
});

describe('CAD result checks', () => {
  const bend = (change: (a: ReturnType<typeof cadAnswer>) => void, id = 3) => {
    const answer = cadAnswer(3, 2);
    change(answer);
    const r = checkCadResult(answer, id);
    return r.ok ? 'ok' : r.code;
  };
  it.each<[string, (a: ReturnType<typeof cadAnswer>) => void, string]>([
    ['the worker answer as sent', () => {}, 'ok'],
    ['another request id', (a) => (a.id = 4), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['another version', (a) => (a.version = '0.0.24'), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['unit inches', (a) => (a.unit = 'in'), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['no meshes', (a) => (a.meshes = []), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['positions as a plain array', (a) => ((a.meshes[0] as { position: unknown }).position = [0, 0, 0, 1, 0, 0, 0, 1, 0]), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['indices as 16-bit', (a) => ((a.meshes[0] as { index: unknown }).index = new Uint16Array([0, 1, 2])), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a NaN position', (a) => (a.meshes[1].position[4] = NaN), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['an index equal to the vertex count', (a) => (a.meshes[0].index[2] = 3), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['normals one short', (a) => (a.meshes[0].normal = new Float32Array(8)), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['an infinite normal', (a) => (a.meshes[0].normal![0] = Infinity), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a name of 256 characters', (a) => (a.root.children[0].name = 'x'.repeat(256)), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a node mesh out of range', (a) => (a.root.children[0].meshes = [2]), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a node seen twice', (a) => a.root.children.push(a.root.children[0]), 'CAD_INVALID_OR_LIMIT_RESULT'],
    // Holes survive the structured clone and are skipped by array callbacks.
    ['a hole in the mesh list', (a) => delete (a.meshes as unknown[])[0], 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a hole among the children', (a) => (a.root.children.length = 2), 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['a tree 65 deep', (a) => {
      let node = a.root;
      for (let i = 0; i < 64; i++) node = (node.children[0] = { name: '', meshes: [], children: [] });
    }, 'CAD_INVALID_OR_LIMIT_RESULT'],
    ['2000001 vertices in total', (a) => {
      a.meshes[0].position = new Float32Array(3 * (2000000 - 2));
      a.meshes[0].normal = null;
    }, 'CAD_PREVIEW_LIMIT'],
  ])('%s', (_, change, expected) => expect(bend(change)).toBe(expected));
});
