// Structure checks of an OBJ file before parsing: line, group and index counts over the bytes.
// Lines are read the way the mesh loader reads them: "\r\n" is a line end, a backslash right
// before a line end joins the next line, and a line's first character decides what it is.
import { MAX_PREVIEW_BYTES, OBJ_MAX_GROUPS, OBJ_MAX_INDICES, OBJ_MAX_LINE_BYTES, OBJ_MAX_LINES } from '../limits';
import type { CheckResult } from './stl';

const isSpace = (b: number) => b === 0x20 || b === 0x09 || b === 0x0d || b === 0x0b || b === 0x0c;

/**
 * The byte length of the blank at `i` as the loader's trimming and splitting see blanks (every
 * Unicode space, the line and paragraph separators and the byte-order mark), or 0.
 */
function blankAt(bytes: Uint8Array, i: number): number {
  const b = bytes[i];
  if (b < 0x80) return isSpace(b) ? 1 : 0;
  const b1 = bytes[i + 1];
  const b2 = bytes[i + 2];
  if (b === 0xc2) return b1 === 0xa0 ? 2 : 0; // U+00A0
  if (b === 0xe1) return b1 === 0x9a && b2 === 0x80 ? 3 : 0; // U+1680
  if (b === 0xe2 && b1 === 0x80) return (b2 >= 0x80 && b2 <= 0x8a) || b2 === 0xa8 || b2 === 0xa9 || b2 === 0xaf ? 3 : 0; // U+2000–200A, 2028, 2029, 202F
  if (b === 0xe2) return b1 === 0x81 && b2 === 0x9f ? 3 : 0; // U+205F
  if (b === 0xe3) return b1 === 0x80 && b2 === 0x80 ? 3 : 0; // U+3000
  if (b === 0xef) return b1 === 0xbb && b2 === 0xbf ? 3 : 0; // U+FEFF
  return 0;
}

export function checkObj(bytes: Uint8Array): CheckResult {
  if (bytes.length > MAX_PREVIEW_BYTES) return 'PREVIEW_LIMIT';
  const n = bytes.length;
  let lines = 0;
  let groups = 0;
  let total = 0;
  let length = 0;
  let first = -1;
  let tokens = 0;
  let inToken = false;

  const endLine = (): CheckResult => {
    if (++lines > OBJ_MAX_LINES) return 'PREVIEW_LIMIT';
    if (first === 0x6f || first === 0x67) {
      if (++groups > OBJ_MAX_GROUPS) return 'PREVIEW_LIMIT';
    } else if (first === 0x66 || first === 0x6c || first === 0x70) {
      if (tokens > OBJ_MAX_INDICES) return 'PREVIEW_LIMIT';
      if (first === 0x66) {
        if (tokens < 3) return 'MODEL_INVALID';
        total += 3 * (tokens - 2);
      } else {
        total += tokens;
      }
      if (total > OBJ_MAX_INDICES) return 'PREVIEW_LIMIT';
    }
    length = 0;
    first = -1;
    tokens = 0;
    inToken = false;
    return 'ok';
  };

  for (let i = 0; i < n; i++) {
    const b = bytes[i];
    if (b === 0x5c) {
      // A continuation: the backslash and the line end vanish.
      if (bytes[i + 1] === 0x0a) {
        i += 1;
        continue;
      }
      if (bytes[i + 1] === 0x0d && bytes[i + 2] === 0x0a) {
        i += 2;
        continue;
      }
    }
    if (b === 0x0a || (b === 0x0d && bytes[i + 1] === 0x0a)) {
      if (b === 0x0d) i++;
      const r = endLine();
      if (r !== 'ok') return r;
      continue;
    }
    // ASCII, nearly every byte of a model, is decided here; only a lead byte can open a wider blank.
    const blank = b < 0x80 ? (b === 0x20 || b === 0x09 || b === 0x0d || b === 0x0b || b === 0x0c ? 1 : 0) : blankAt(bytes, i);
    if (blank > 1) {
      length += blank;
      i += blank - 1;
    } else length++;
    if (length > OBJ_MAX_LINE_BYTES) return 'PREVIEW_LIMIT';
    if (first < 0) {
      if (!blank) first = b;
      continue;
    }
    if (blank) inToken = false;
    else if (!inToken) {
      inToken = true;
      tokens++;
    }
  }
  return endLine();
}
