// Structure checks of an STL file before any parsing: pure, over the bytes, never throwing.
import { MAX_PREVIEW_BYTES, STL_MAX_FACETS, STL_MAX_VERTICES } from '../limits';

export type CheckResult = 'ok' | string;

const F = 0x66; // "f"
const S = 0x73; // "s"
const V = 0x76; // "v"

/** Word characters: everything but the blanks, tab to carriage return, and the space. */
const isWordByte = (b: number) => b > 0x20 || b < 0x09 || (b > 0x0d && b < 0x20);
const wordEndsAt = (bytes: Uint8Array, at: number) => at >= bytes.length || !isWordByte(bytes[at]);
const wordStartsAt = (bytes: Uint8Array, at: number) => at === 0 || !isWordByte(bytes[at - 1]);
const isEnd = (bytes: Uint8Array, at: number) => at >= 0 && bytes[at] === 0x65 && bytes[at + 1] === 0x6e && bytes[at + 2] === 0x64;

function isFacetAt(bytes: Uint8Array, at: number): boolean {
  return at + 5 <= bytes.length && bytes[at + 1] === 0x61 && bytes[at + 2] === 0x63 && bytes[at + 3] === 0x65 && bytes[at + 4] === 0x74;
}
function isVertexAt(bytes: Uint8Array, at: number): boolean {
  return (
    at + 6 <= bytes.length &&
    bytes[at + 1] === 0x65 && bytes[at + 2] === 0x72 && bytes[at + 3] === 0x74 && bytes[at + 4] === 0x65 && bytes[at + 5] === 0x78
  );
}
function isSolidAt(bytes: Uint8Array, at: number): boolean {
  return at + 5 <= bytes.length && bytes[at] === S && bytes[at + 1] === 0x6f && bytes[at + 2] === 0x6c && bytes[at + 3] === 0x69 && bytes[at + 4] === 0x64;
}

/** True when only blanks (space, tab) stand between the start of its line and `at`. */
function lineStartsAt(bytes: Uint8Array, at: number): boolean {
  let r = at - 1;
  while (r >= 0 && (bytes[r] === 0x20 || bytes[r] === 0x09)) r--;
  return r < 0 || bytes[r] === 0x0a;
}

/** A 32-bit word holding one of the bytes "f", "s" or "v" (exact zero-byte test on each xor). */
function mayHoldKey(w: number): boolean {
  const f = w ^ 0x66666666;
  const s = w ^ 0x73737373;
  const v = w ^ 0x76767676;
  return ((((f - 0x01010101) & ~f) | ((s - 0x01010101) & ~s) | ((v - 0x01010101) & ~v)) & 0x80808080) !== 0;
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
  for (let p = 0; p <= 4 && solidAt < 0; p++) if (isSolidAt(bytes, p)) solidAt = p;
  if (solidAt < 0) return 'INVALID_STL';
  if (!isAscii(bytes)) {
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      return 'INVALID_STL';
    }
  }
  const counts = scanTextStl(bytes);
  if (counts === 'PREVIEW_LIMIT') return counts;
  const { facets, endfacets, vertices } = counts;
  if (facets < 1 || facets !== endfacets || vertices !== 3 * facets) return 'INVALID_STL';
  if (counts.vainScan > MAX_UNMATCHED_SCAN) return 'INVALID_STL';
  return 'ok';
}

/**
 * The text loader finds solids as the shortest "solid…endsolid" and, inside each, faces as the
 * shortest "facet…endfacet", as substrings anywhere (solid lines and longer words included).
 * Every "solid" after the last "endsolid", and every "facet" after a solid's last "endfacet", is
 * tried against the whole rest of its text in vain: thousands of them freeze the page for minutes
 * even though the word counts are right. The tracker follows those matches as the occurrences of
 * "solid" and "facet" (those inside "endsolid" and "endfacet" too) are met in order, and sums the
 * vain scans in bytes; each vain run is kept as a count and a sum of positions.
 */
class VainScans {
  cost = 0;
  private solidOpen = -1;
  private solidFrom = 0;
  private solidVain = 0;
  private solidVainSum = 0;
  private facetOpen = -1;
  private facetFrom = 0;
  private facetVain = 0;
  private facetVainSum = 0;

  /** "solid" at `p`; `closing` when "end" stands right before it. */
  solid(p: number, closing: boolean): void {
    if (this.solidOpen < 0) {
      if (p < this.solidFrom) return;
      this.solidOpen = p;
      this.solidVain = 1;
      this.solidVainSum = p;
      this.facetOpen = -1;
      this.facetFrom = p;
      return;
    }
    if (closing && p - 3 >= this.solidOpen + 5) {
      const end = p + 5;
      if (this.facetOpen >= 0) this.cost += this.facetVain * end - this.facetVainSum;
      this.solidOpen = -1;
      this.solidFrom = end;
      return;
    }
    this.solidVain++;
    this.solidVainSum += p;
  }

  /** "facet" at `p`; `closing` when "end" stands right before it. */
  facet(p: number, closing: boolean): void {
    if (this.solidOpen < 0) return;
    if (this.facetOpen < 0) {
      if (p < this.facetFrom) return;
      this.facetOpen = p;
      this.facetVain = 1;
      this.facetVainSum = p;
      return;
    }
    if (closing && p - 3 >= this.facetOpen + 5) {
      this.facetOpen = -1;
      this.facetFrom = p + 5;
      return;
    }
    this.facetVain++;
    this.facetVainSum += p;
  }

  /** The whole cost once the text of `length` bytes has been read. */
  finish(length: number): number {
    if (this.solidOpen >= 0) this.cost += this.solidVain * length - this.solidVainSum;
    return this.cost;
  }
}

/** The bytes the loader would scan in vain (see `VainScans`). */
export function unmatchedScanCost(bytes: Uint8Array): number {
  const scan = scanTextStl(bytes);
  return scan === 'PREVIEW_LIMIT' ? 0 : scan.vainScan;
}

/** Vain scans allowed: a few at the end of an ordinary file ("endsolid solidpart") cost next to nothing. */
const MAX_UNMATCHED_SCAN = MAX_PREVIEW_BYTES;

export interface StlWordCounts {
  facets: number;
  endfacets: number;
  vertices: number;
}

/**
 * Counts the whole words "facet", "endfacet" and "vertex" outside the lines that begin (after
 * blanks) with "solid" or "endsolid"; lines end at "\n". Stops at the first count over its limit.
 * Every such word and every such line begins at an "f", "v" or "s" (the "end" of "endfacet" is
 * found looking back from its "f"), so 32-bit words holding none of the three are passed over
 * whole: numbers and the other keywords never hold them.
 */
export function countTextStl(bytes: Uint8Array): StlWordCounts | 'PREVIEW_LIMIT' {
  const scan = scanTextStl(bytes);
  return scan === 'PREVIEW_LIMIT' ? scan : { facets: scan.facets, endfacets: scan.endfacets, vertices: scan.vertices };
}

/** The word counts and, in the same pass, the loader's vain scans. */
function scanTextStl(bytes: Uint8Array): (StlWordCounts & { vainScan: number }) | 'PREVIEW_LIMIT' {
  const n = bytes.length;
  const head = Math.min(n, (4 - (bytes.byteOffset & 3)) & 3);
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset + head, (n - head) >> 2);
  const wordsEnd = head + 4 * words.length;
  const vain = new VainScans();
  let facets = 0;
  let endfacets = 0;
  let vertices = 0;
  /** Bytes before this index belong to a "solid" or "endsolid" line, whose words do not count. */
  let solidLineEnd = -1;
  let i = 0;
  while (i < n) {
    if (i >= head && i < wordsEnd && ((i - head) & 3) === 0) {
      let k = (i - head) >> 2;
      while (k < words.length && !mayHoldKey(words[k])) k++;
      i = head + 4 * k;
      if (i >= n) break;
    }
    const b = bytes[i];
    const counted = i >= solidLineEnd;
    if (b === V) {
      if (counted && isVertexAt(bytes, i) && wordStartsAt(bytes, i) && wordEndsAt(bytes, i + 6)) {
        if (++vertices > STL_MAX_VERTICES) return 'PREVIEW_LIMIT';
        i += 6;
      } else i++;
    } else if (b === F) {
      if (isFacetAt(bytes, i)) {
        const closing = isEnd(bytes, i - 3);
        vain.facet(i, closing);
        if (counted && wordEndsAt(bytes, i + 5)) {
          if (wordStartsAt(bytes, i)) {
            if (++facets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
          } else if (closing && wordStartsAt(bytes, i - 3)) {
            if (++endfacets > STL_MAX_FACETS) return 'PREVIEW_LIMIT';
          }
        }
        i += 5;
      } else i++;
    } else if (b === S && isSolidAt(bytes, i)) {
      const closing = isEnd(bytes, i - 3);
      vain.solid(i, closing);
      // A "solid" or "endsolid" line: none of its words count.
      if (counted && lineStartsAt(bytes, closing ? i - 3 : i)) {
        const end = bytes.indexOf(0x0a, i + 5);
        solidLineEnd = end < 0 ? n : end + 1;
      }
      i += 5;
    } else i++;
  }
  return { facets, endfacets, vertices, vainScan: vain.finish(n) };
}
