// Writes the demo drawings and models that dev-service serves under "/media/demo/":
// a bracket as OBJ and GLB (three.js exporters), a PDF drawing sheet, a PNG sketch and a DXF
// outline (offered for download only). STEP, IGES and STL samples come from the CAD kernel package.
//   npx tsx dev-service/scripts/make-demo-media.mts
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import * as THREE from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { OBJExporter } from 'three/examples/jsm/exporters/OBJExporter.js';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'media', 'demo');
mkdirSync(out, { recursive: true });

// The exporter reads its own blobs back through FileReader, which Node lacks.
class NodeFileReader {
  result: ArrayBuffer | string | null = null;
  onloadend: (() => void) | null = null;
  readAsArrayBuffer(blob: Blob) {
    void blob.arrayBuffer().then((b) => {
      this.result = b;
      this.onloadend?.();
    });
  }
  readAsDataURL(blob: Blob) {
    void blob.arrayBuffer().then((b) => {
      this.result = `data:${blob.type || 'application/octet-stream'};base64,${Buffer.from(b).toString('base64')}`;
      this.onloadend?.();
    });
  }
}
(globalThis as unknown as { FileReader: unknown }).FileReader = NodeFileReader;

function bracket(): THREE.Group {
  const steel = new THREE.MeshStandardMaterial({ color: 0x8a9099, metalness: 0.6, roughness: 0.4, name: 'steel' });
  const group = new THREE.Group();
  group.name = 'bracket';
  const base = new THREE.Mesh(new THREE.BoxGeometry(80, 8, 40), steel);
  base.name = 'base';
  const wall = new THREE.Mesh(new THREE.BoxGeometry(8, 50, 40), steel);
  wall.name = 'wall';
  wall.position.set(-36, 29, 0);
  const boss = new THREE.Mesh(new THREE.CylinderGeometry(10, 10, 12, 32), steel);
  boss.name = 'boss';
  boss.position.set(20, 10, 0);
  group.add(base, wall, boss);
  group.updateMatrixWorld(true);
  return group;
}

async function glb(object: THREE.Object3D): Promise<Buffer> {
  const result = await new GLTFExporter().parseAsync(object, { binary: true });
  return Buffer.from(result as ArrayBuffer);
}

function pdf(): Buffer {
  const content = [
    '0.2 w 20 20 555 802 re S',
    '60 500 m 400 500 l 400 620 l 60 620 l h S',
    '120 560 m 340 560 l S',
    'BT /F1 18 Tf 60 760 Td (QOR demo drawing: bracket) Tj ET',
    'BT /F1 10 Tf 60 480 Td (80 x 50 x 40 mm) Tj ET',
  ].join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let text = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(text));
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) text += `${String(o).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A 160×100 sketch: light sheet, dark frame and an L-shaped outline. */
function png(): Buffer {
  const w = 160;
  const h = 100;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      const frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
      const outline = (x >= 30 && x <= 32 && y >= 20 && y <= 80) || (y >= 78 && y <= 80 && x >= 30 && x <= 130);
      const v = frame || outline ? 30 : 235;
      raw.fill(v, y * (w * 3 + 1) + 1 + x * 3, y * (w * 3 + 1) + 4 + x * 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function dxf(): string {
  const line = (x1: number, y1: number, x2: number, y2: number) =>
    ['0', 'LINE', '8', '0', '10', x1, '20', y1, '30', 0, '11', x2, '21', y2, '31', 0].join('\n');
  return ['0', 'SECTION', '2', 'ENTITIES', line(0, 0, 80, 0), line(80, 0, 80, 8), line(80, 8, 8, 8), line(8, 8, 8, 50),
    line(8, 50, 0, 50), line(0, 50, 0, 0), '0', 'ENDSEC', '0', 'EOF', ''].join('\n');
}

writeFileSync(join(out, 'bracket.obj'), new OBJExporter().parse(bracket()));
writeFileSync(join(out, 'bracket.glb'), await glb(bracket()));
writeFileSync(join(out, 'bracket-drawing.pdf'), pdf());
writeFileSync(join(out, 'bracket-sketch.png'), png());
writeFileSync(join(out, 'bracket-outline.dxf'), dxf());
console.log(`demo media written to ${out}`);
