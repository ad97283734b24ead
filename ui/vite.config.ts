import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The development server of the interface; release builds embed ui/dist instead.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Served from memory by the app; source maps would only grow the binary.
    sourcemap: false,
    rollupOptions: {
      // Keeps the entry module's exports so the end-to-end tests can reach the command wrapper.
      preserveEntrySignatures: 'exports-only',
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
