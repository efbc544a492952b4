import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { HttpError } from './errors.ts';
import { MAX_PARTS, parseMultipart } from './multipart.ts';

const B = 'qorB0und4ry';
// Fixed seed so every run draws the same bodies; QOR_FUZZ_SEED=<seed> explores others.
const seed = Number(process.env.QOR_FUZZ_SEED ?? 20261215);

function body(parts: { name: string; value: string | Buffer; file?: string }[], boundary = B): Buffer {
  const chunks: Buffer[] = [];
  for (const p of parts) {
    const head = `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"${p.file !== undefined ? `; filename="${p.file}"\r\nContent-Type: image/png` : ''}\r\n\r\n`;
    chunks.push(Buffer.from(head), Buffer.isBuffer(p.value) ? p.value : Buffer.from(p.value), Buffer.from('\r\n'));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(chunks);
}

/** Parses, turning the expected refusal into null; anything else (a crash) fails the test. */
function parseOrRefuse(raw: Buffer) {
  try {
    return parseMultipart(raw, B);
  } catch (err) {
    expect(err).toBeInstanceOf(HttpError);
    expect((err as HttpError).status).toBe(400);
    return null;
  }
}

describe('multipart form data', () => {
  it('refuses a body of more parts than any form has', () => {
    const many = (n: number) => body(Array.from({ length: n }, (_, i) => ({ name: `f${i}`, value: '' })));
    expect(parseMultipart(many(MAX_PARTS), B).fields.size).toBe(MAX_PARTS);
    expect(() => parseMultipart(many(MAX_PARTS + 1), B)).toThrow(/больше/);
  });

  it('reads back the fields and files it was given, byte for byte', () => {
    const name = fc.stringMatching(/^[a-z_][a-z0-9_]{0,15}$/);
    const part = fc.record({ name, text: fc.string({ maxLength: 40 }), bytes: fc.uint8Array({ maxLength: 64 }), isFile: fc.boolean() });
    fc.assert(
      fc.property(fc.uniqueArray(part, { selector: (p) => p.name, maxLength: 8 }), (parts) => {
        // Content that happens to hold the delimiter cannot be framed; such draws are skipped.
        fc.pre(parts.every((p) => !Buffer.from(p.isFile ? p.bytes : p.text).includes(`\r\n--${B}`)));
        const form = parseMultipart(body(parts.map((p) => (p.isFile ? { name: p.name, value: Buffer.from(p.bytes), file: 'a.png' } : { name: p.name, value: p.text }))), B);
        for (const p of parts) {
          if (p.isFile) expect(form.files.get(p.name)?.data.equals(Buffer.from(p.bytes))).toBe(true);
          else expect(form.fields.get(p.name)).toBe(Buffer.from(p.text).toString('utf8'));
        }
        expect(form.fields.size + form.files.size).toBe(parts.length);
      }),
      { seed },
    );
  });

  it('answers hostile bodies with a 400 or a parse, never a crash', () => {
    const valid = body([
      { name: 'step', value: '12' },
      { name: 'photo', value: Buffer.from([0, 13, 10, 45, 45, 255]), file: 'x.png' },
    ]);
    // Random bytes around the framing tokens, and the valid body cut, spliced and overwritten.
    const token = fc.constantFrom(`--${B}`, '\r\n', '\r\n\r\n', '--', 'Content-Disposition: form-data; name="a"', '; filename="b"', ':', '"');
    const noise = fc.array(fc.oneof(token, fc.string({ maxLength: 8 })), { maxLength: 30 }).map((xs) => Buffer.from(xs.join('')));
    const edited = fc
      .tuple(fc.nat(valid.length), fc.nat(valid.length), fc.uint8Array({ maxLength: 12 }))
      .map(([a, b, ins]) => Buffer.concat([valid.subarray(0, Math.min(a, b)), Buffer.from(ins), valid.subarray(Math.max(a, b))]));
    fc.assert(fc.property(fc.oneof(noise, edited), (raw) => void parseOrRefuse(raw)), { numRuns: 2000, seed });
  });
});
