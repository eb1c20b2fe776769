/// <reference types="vitest" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build goes into dist/, which the desktop host compresses into its content table.
// Fonts and every other asset are bundled: the app makes no third-party request.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 1500,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/setup.ts"],
    // The date pickers import MUI's folders the way a bundler resolves them; Node's own resolver
    // does not, so the tests bundle them too.
    server: { deps: { inline: ["@mui/x-date-pickers"] } },
    // Screen tests load React and MUI; on a busy build machine that alone can take several seconds.
    testTimeout: 60_000,
  },
});
