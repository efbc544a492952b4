// Hard limits of the file preview. Sizes are binary: 1 MiB = 1048576 bytes.

export const MIB = 1048576;
export const MAX_PREVIEW_BYTES = 20 * MIB;
export const MAX_MODULE_BYTES = 8388608;
export const PREPARE_TIMEOUT_MS = 30000;

export const CAD_VERSION = '0.0.23';
export const CAD_DIR = `/cad-preview/occt-${CAD_VERSION}/`;
export const CAD_WORKER_URL = `${CAD_DIR}worker.js`;
export const CAD_MODULE_URL = `${CAD_DIR}occt-import-js.wasm`;
export const CAD_WORKER_NAME = 'qor-cad-preview';

export const CAD_MAX_MESHES = 5000;
export const CAD_MAX_VERTICES = 2000000;
export const CAD_MAX_TRIANGLES = 2000000;
export const CAD_MAX_DEPTH = 64;
export const CAD_MAX_NODES = 10000;
export const CAD_MAX_NAME = 255;

export const STL_MAX_FACETS = 2000000;
export const STL_MAX_VERTICES = 6000000;

export const OBJ_MAX_LINES = 1000000;
export const OBJ_MAX_LINE_BYTES = MIB;
export const OBJ_MAX_GROUPS = 5000;
export const OBJ_MAX_INDICES = 6000000;

export const SCENE_MAX_POSITIONS = 6000000;
