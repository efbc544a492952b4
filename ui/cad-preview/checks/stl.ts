// Structure checks of an STL file before any parsing: pure, over the bytes, never throwing.
import { MAX_PREVIEW_BYTES, STL_MAX_FACETS, STL_MAX_VERTICES } from '../limits';

export type CheckResult = 'ok' | string;

const SOLID = [0x73, 0x6f, 0x6c, 0x69, 0x64]; // "solid"
const WORD_FACET = [0x66, 0x61, 0x63, 0x65, 0x74];
const WORD_ENDFACET = [0x65, 0x6e, 0x64, 0x66, 0x61, 0x63, 0x65, 0x74];
const WORD_VERTEX = [0x76, 0x65, 0x72, 0x74, 0x65, 0x78];
const WORD_ENDSOLID = [0x65, 0x6e, 0x64, 0x73, 0x6f, 0x6c, 0x69, 0x64];

// Byte classes of the text scan: word characters, blanks, other white space and the line end.
const WORD = 0;
const BLANK = 1;
const SPACE = 2;
const NEWLINE = 3;
const CLASS = new Uint8Array(256);
CLASS[0x20] = CLASS[0x09] = BLANK;
CLASS[0x0d] = CLASS[0x0b] = CLASS[0x0c] = SPACE;
CLASS[0x0a] = NEWLINE;

function startsWith(bytes: Uint8Array, at: number, word: number[]): boolean {
  if (at + word.length > bytes.length) return false;
  for (let k = 0; k < word.length; k++) if (bytes[at + k] !== word[k]) return false;
  return true;
}

function wordIs(bytes: Uint8Array, start: number, end: number, word: number[]): boolean {
  return end - start === word.length && startsWith(bytes, start, word);
}

/** Binary when the length matches the facet count at offset 80 exactly. */
export function isBinaryStl(bytes: Uint8Array): boolean {
  if (bytes.length < 84) return false;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
  return bytes.length === 84 + 50 * count;
}

export function checkStl(bytes: Uint8Array): CheckResult {
  if (bytes.length > MAX_PREVIEW_BYTES) return 'PREVIEW_LIMIT';
  if (isBinaryStl(bytes)) {
    const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
    if (count === 0 || count > STL_MAX_FACETS || 3 * count > STL_MAX_VERTICES) return 'PREVIEW_LIMIT';
    return 'ok';
  }
  let solidAt = -1;
  for (let p = 0; p <= 4 && solidAt < 0; p++) if (startsWith(bytes, p, SOLID)) solidAt = p;
  if (solidAt < 0) return 'INVALID_STL';
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return 'INVALID_STL';
  }
  let facets = 0;
  let endfacets = 0;
  let vertices = 0;
  const n = bytes.length;
  let i = 0;
  while (i < n) {
    // At the start of a line: skip blanks, then drop "solid"/"endsolid" lines whole.
    while (i < n && CLASS[bytes[i]] === BLANK) i++;
    if (startsWith(bytes, i, SOLID) || startsWith(bytes, i, WORD_ENDSOLID)) {
      while (i < n && bytes[i] !== 0x0a) i++;
      i++;
      continue;
    }
    while (i < n) {
      const c = CLASS[bytes[i]];
      if (c === NEWLINE) break;
      if (c !== WORD) {
        i++;
        continue;
      }
      const start = i;
      while (i < n && CLASS[bytes[i]] === WORD) i++;
      const len = i - start;
      const first = bytes[start];
      if (len === 5 && first === 0x66 && wordIs(bytes, start, i, WORD_FACET)) {
        if (++facets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
      } else if (len === 8 && first === 0x65 && wordIs(bytes, start, i, WORD_ENDFACET)) {
        if (++endfacets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
      } else if (len === 6 && first === 0x76 && wordIs(bytes, start, i, WORD_VERTEX)) {
        if (++vertices > STL_MAX_VERTICES) return 'PREVIEW_LIMIT';
      }
    }
    i++;
  }
  if (facets < 1 || facets !== endfacets || vertices !== 3 * facets) return 'INVALID_STL';
  return 'ok';
}
