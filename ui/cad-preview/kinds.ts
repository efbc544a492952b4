// What kind of preview a stored file gets, decided by its extension alone.

export type PreviewKind =
  | { kind: 'image'; type: string }
  | { kind: 'pdf' }
  | { kind: 'mesh'; format: 'stl' | 'obj' | 'glb' }
  | { kind: 'cad'; format: 'step' | 'iges' }
  | { kind: 'none' };

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  bmp: 'image/bmp',
  tif: 'image/tiff',
  tiff: 'image/tiff',
};

/** Accepts "STEP", ".stp" or a file name; only the text after the last dot counts. */
export function previewKind(format: string): PreviewKind {
  const ext = format.slice(format.lastIndexOf('.') + 1).trim().toLowerCase();
  if (Object.hasOwn(IMAGE_TYPES, ext)) return { kind: 'image', type: IMAGE_TYPES[ext] };
  if (ext === 'pdf') return { kind: 'pdf' };
  if (ext === 'stl' || ext === 'obj' || ext === 'glb') return { kind: 'mesh', format: ext };
  if (ext === 'step' || ext === 'stp') return { kind: 'cad', format: 'step' };
  if (ext === 'iges' || ext === 'igs') return { kind: 'cad', format: 'iges' };
  return { kind: 'none' };
}
