// The STL check written the plain way: every line split into words and each word compared. Kept
// for tests only, as the reference that the keyword scan of checks/stl.ts must agree with.
import { MAX_PREVIEW_BYTES, STL_MAX_FACETS, STL_MAX_VERTICES } from '../limits';

type CheckResult = 'ok' | string;

const SOLID = [0x73, 0x6f, 0x6c, 0x69, 0x64]; // "solid"
const WORD_FACET = [0x66, 0x61, 0x63, 0x65, 0x74];
const WORD_ENDFACET = [0x65, 0x6e, 0x64, 0x66, 0x61, 0x63, 0x65, 0x74];
const WORD_VERTEX = [0x76, 0x65, 0x72, 0x74, 0x65, 0x78];
const WORD_ENDSOLID = [0x65, 0x6e, 0x64, 0x73, 0x6f, 0x6c, 0x69, 0x64];

/** Word characters: everything but the blanks, tab to carriage return, and the space. */
const isWordByte = (b: number) => b > 0x20 || b < 0x09 || (b > 0x0d && b < 0x20);

function startsWith(bytes: Uint8Array, at: number, word: number[]): boolean {
  if (at + word.length > bytes.length) return false;
  for (let k = 0; k < word.length; k++) if (bytes[at + k] !== word[k]) return false;
  return true;
}

function wordIs(bytes: Uint8Array, start: number, end: number, word: number[]): boolean {
  return end - start === word.length && startsWith(bytes, start, word);
}

/** True when no byte has its high bit set (then the text is valid UTF-8 as it stands). */
function isAscii(bytes: Uint8Array): boolean {
  let i = 0;
  const n = bytes.length;
  while (i < n && (bytes.byteOffset + i) % 4 !== 0) if (bytes[i++] & 0x80) return false;
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset + i, (n - i) >> 2);
  let any = 0;
  for (let w = 0; w < words.length; w++) any |= words[w];
  if (any & 0x80808080) return false;
  for (i += words.length * 4; i < n; i++) if (bytes[i] & 0x80) return false;
  return true;
}

/** Binary when the length matches the facet count at offset 80 exactly. */
function isBinaryStl(bytes: Uint8Array): boolean {
  if (bytes.length < 84) return false;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
  return bytes.length === 84 + 50 * count;
}

export function checkStlByWords(bytes: Uint8Array): CheckResult {
  if (bytes.length > MAX_PREVIEW_BYTES) return 'PREVIEW_LIMIT';
  if (isBinaryStl(bytes)) {
    const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
    if (count === 0 || count > STL_MAX_FACETS || 3 * count > STL_MAX_VERTICES) return 'PREVIEW_LIMIT';
    return 'ok';
  }
  let solidAt = -1;
  for (let p = 0; p <= 4 && solidAt < 0; p++) if (startsWith(bytes, p, SOLID)) solidAt = p;
  if (solidAt < 0) return 'INVALID_STL';
  if (!isAscii(bytes)) {
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      return 'INVALID_STL';
    }
  }
  const counts = countByWords(bytes);
  if (counts === 'PREVIEW_LIMIT') return counts;
  const { facets, endfacets, vertices } = counts;
  if (facets < 1 || facets !== endfacets || vertices !== 3 * facets) return 'INVALID_STL';
  return 'ok';
}

/** Whole words "facet", "endfacet" and "vertex" outside "solid"/"endsolid" lines, line by line. */
export function countByWords(bytes: Uint8Array): { facets: number; endfacets: number; vertices: number } | 'PREVIEW_LIMIT' {
  let facets = 0;
  let endfacets = 0;
  let vertices = 0;
  const n = bytes.length;
  let i = 0;
  while (i < n) {
    // A line: skip blanks, drop "solid"/"endsolid" lines whole, else count the words.
    while (i < n && (bytes[i] === 0x20 || bytes[i] === 0x09)) i++;
    let end = bytes.indexOf(0x0a, i);
    if (end < 0) end = n;
    if (startsWith(bytes, i, SOLID) || startsWith(bytes, i, WORD_ENDSOLID)) {
      i = end + 1;
      continue;
    }
    while (i < end) {
      const b = bytes[i];
      if (!isWordByte(b)) {
        i++;
        continue;
      }
      const start = i++;
      while (i < end && isWordByte(bytes[i])) i++;
      const len = i - start;
      if (len === 6 && b === 0x76 && wordIs(bytes, start, i, WORD_VERTEX)) {
        if (++vertices > STL_MAX_VERTICES) return 'PREVIEW_LIMIT';
      } else if (len === 5 && b === 0x66 && wordIs(bytes, start, i, WORD_FACET)) {
        if (++facets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
      } else if (len === 8 && b === 0x65 && wordIs(bytes, start, i, WORD_ENDFACET)) {
        if (++endfacets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
      }
    }
    i = end + 1;
  }
  return { facets, endfacets, vertices };
}
