// multipart/form-data bodies of the few routes that take files (inspection photos). The whole body
// is already read under the route's own size limit; this only splits it. Every field name may
// occur once; a malformed body is a 400 with nothing written.

import { badRequest } from './errors.ts';

export interface UploadedFile {
  filename: string;
  type: string;
  data: Buffer;
}

export interface MultipartBody {
  fields: Map<string, string>;
  files: Map<string, UploadedFile>;
}

const MALFORMED = 'Некорректное тело формы (multipart/form-data).';
/** Far more parts than any form of the service has; a body of thousands of tiny parts is refused. */
export const MAX_PARTS = 64;

export function boundaryOf(contentType: string | undefined): string | null {
  if (!contentType || !/^multipart\/form-data\s*;/i.test(contentType)) return null;
  const m = /;\s*boundary=(?:"([^"]{1,70})"|([^\s;]{1,70}))/i.exec(contentType);
  return m ? (m[1] ?? m[2]) : null;
}

function headerParam(header: string, name: string): string | null {
  const m = new RegExp(`;\\s*${name}="([^"]*)"`, 'i').exec(header) ?? new RegExp(`;\\s*${name}=([^\\s;]+)`, 'i').exec(header);
  return m ? m[1] : null;
}

export function parseMultipart(raw: Buffer, boundary: string): MultipartBody {
  const fields = new Map<string, string>();
  const files = new Map<string, UploadedFile>();
  const delimiter = Buffer.from(`--${boundary}`);
  let pos = raw.indexOf(delimiter);
  if (pos < 0) throw badRequest(MALFORMED);
  for (let parts = 0; ; parts++) {
    pos += delimiter.length;
    if (raw.subarray(pos, pos + 2).toString('latin1') === '--') break;
    if (raw.subarray(pos, pos + 2).toString('latin1') !== '\r\n') throw badRequest(MALFORMED);
    pos += 2;
    if (parts === MAX_PARTS) throw badRequest(`В форме больше ${MAX_PARTS} полей.`);
    const headEnd = raw.indexOf('\r\n\r\n', pos);
    if (headEnd < 0) throw badRequest(MALFORMED);
    const head = raw.subarray(pos, headEnd).toString('utf8');
    const next = raw.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), headEnd + 4);
    if (next < 0) throw badRequest(MALFORMED);
    const data = raw.subarray(headEnd + 4, next);
    const headers = new Map<string, string>();
    for (const line of head.split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon <= 0) throw badRequest(MALFORMED);
      headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
    }
    const disposition = headers.get('content-disposition') ?? '';
    if (!/^form-data\s*;/i.test(disposition)) throw badRequest(MALFORMED);
    const name = headerParam(disposition, 'name');
    if (!name) throw badRequest(MALFORMED);
    if (fields.has(name) || files.has(name)) throw badRequest(`Поле «${name}» передано несколько раз.`, { field: name });
    const filename = headerParam(disposition, 'filename');
    if (filename !== null) files.set(name, { filename, type: headers.get('content-type') ?? 'application/octet-stream', data: Buffer.from(data) });
    else fields.set(name, data.toString('utf8'));
    pos = next + 2;
  }
  return { fields, files };
}
