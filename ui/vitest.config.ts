import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { occtDefines } from './cad-preview/vite-occt-plugin';

export default defineConfig({
  plugins: [react()],
  define: {
    __QOR_SERVICE_ORIGIN__: JSON.stringify(''),
    __QOR_LOCAL_QA__: JSON.stringify(false),
    __QOR_TEST_PAGES__: JSON.stringify(false),
    ...occtDefines(),
  },
  test: {
    environment: 'jsdom',
    include: ['frame/**/*.test.{ts,tsx}', 'testing/**/*.test.{ts,tsx}', 'modules/**/*.test.{ts,tsx}', 'cad-preview/**/*.test.{ts,tsx}', '*.test.ts'],
    // Every test starts with spies restored and mock call records empty, whatever ran before it.
    clearMocks: true,
    restoreMocks: true,
    setupFiles: ['testing/setup.ts'],
    testTimeout: 20000,
  },
});
