// The preview as screens use it: the component and everything it needs load on first render.
import { lazy } from 'react';

export type { CadPreviewProps, ByteLoader } from './CadPreview';
export const LazyCadPreview = lazy(() => import('./CadPreview'));
