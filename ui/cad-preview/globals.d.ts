// Build-time constants of the shipped kernel module.
declare const __QOR_OCCT_WASM_SHA256__: string;
declare const __QOR_OCCT_WASM_LENGTH__: number;
