import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// Tests run outside UTC, so a stored UTC time read as local time shows up as a failure.
process.env.TZ = 'America/New_York';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  worker: {
    format: 'es',
    // A worker has no document: the Markdown parser's entity decoder takes its form for workers.
    plugins: () => [
      {
        name: 'entities-without-document',
        enforce: 'pre',
        resolveId: (id) =>
          id === 'decode-named-character-reference'
            ? fileURLToPath(new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url))
            : null,
      },
    ],
  },
  // The development server of the interface; release builds embed ui/dist instead.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Served from memory by the app; source maps would only grow the binary.
    sourcemap: false,
    rolldownOptions: {
      output: {
        // The command wrapper is a chunk of its own with readable exports, so the end-to-end tests
        // can import the very module the page uses (assets/invoke-*.js).
        codeSplitting: { groups: [{ name: 'invoke', test: /src[\\/]lib[\\/]invoke\.ts$/ }] },
        minifyInternalExports: false,
      },
    },
  },
  test: {
    testTimeout: 30000,
    // Worker threads cost a sixth less CPU than the default child processes, and one per CPU keeps
    // every CPU busy (the default leaves one idle: on two CPUs it runs one file at a time).
    pool: 'threads',
    maxWorkers: availableParallelism(),
    // Logic modules are tested in plain Node; a `.test.ts` file that needs browser globals
    // (storage, window events) says so in a `@vitest-environment jsdom` comment at its top.
    projects: [
      {
        extends: true,
        test: {
          name: 'logic',
          environment: 'node',
          include: ['src/**/*.test.ts'],
          setupFiles: ['src/test-support/setup.ts'],
        },
      },
      {
        extends: true,
        test: {
          name: 'components',
          environment: 'jsdom',
          include: ['src/**/*.test.tsx'],
          setupFiles: ['src/test-support/setup.ts', 'src/test-support/setupDom.ts'],
        },
      },
    ],
  },
});
