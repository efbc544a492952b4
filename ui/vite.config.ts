import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, runnerImport, type Plugin, type PluginOption } from 'vite';
import { contentSecurityPolicy, readBuildEnv, testPagesEnabled, type BuildEnv } from './build-env.ts';

// The page policy goes in at build time only: the dev server needs inline scripts of its own.
function pagePolicy(env: BuildEnv, serve: boolean): Plugin {
  return {
    name: 'qor-page-policy',
    transformIndexHtml(html) {
      if (serve) return html.replace(/\s*<meta http-equiv="Content-Security-Policy"[^>]*>/, '');
      return html.replace('%QOR_CSP%', contentSecurityPolicy(env));
    },
  };
}

export function buildDefines(env: BuildEnv, testPages = false): Record<string, string> {
  return {
    __QOR_SERVICE_ORIGIN__: JSON.stringify(env.serviceOrigin),
    __QOR_LOCAL_QA__: JSON.stringify(env.localQa),
    __QOR_TEST_PAGES__: JSON.stringify(testPages),
  };
}

export default defineConfig(async ({ command }) => {
  const env = readBuildEnv(process.env);
  const testPages = testPagesEnabled(process.env);
  const plugins: PluginOption[] = [react(), pagePolicy(env, command === 'serve')];
  // The CAD preview's kernel files come from their own plug-in when that folder provides one.
  const occtPlugin = fileURLToPath(new URL('./cad-preview/vite-occt-plugin.ts', import.meta.url));
  if (existsSync(occtPlugin)) {
    const { module } = await runnerImport<{ occtKernelPlugin: () => PluginOption }>(occtPlugin);
    plugins.push(module.occtKernelPlugin());
  }
  return {
    base: '/',
    plugins,
    define: buildDefines(env, testPages),
    build: {
      outDir: testPages ? 'dist-test' : 'dist',
      emptyOutDir: true,
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 1200,
    },
  };
});
