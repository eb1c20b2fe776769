// What the page benchmarks share: a screen's code bundled as the app bundles it, and the median
// and 90th percentile of the times they measure.
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../..", import.meta.url));
const esbuild = createRequire(`${root}ui/package.json`)("esbuild");

/** `entry` (TSX resolved from ui/src) bundled for the browser in production form: {script, style}. */
export async function bundlePage(entry) {
  const built = await esbuild.build({
    stdin: { contents: entry, resolveDir: `${root}ui/src`, loader: "tsx" },
    bundle: true,
    format: "iife",
    platform: "browser",
    jsx: "automatic",
    minify: true,
    outdir: `${root}build/bench-pages`,
    define: { "process.env.NODE_ENV": '"production"', "import.meta.env": "{}" },
    loader: { ".woff": "empty", ".woff2": "empty" },
    write: false,
    logLevel: "error",
  });
  const text = (ext) =>
    built.outputFiles
      .filter((f) => f.path.endsWith(ext))
      .map((f) => f.text)
      .join("\n");
  return { script: text(".js"), style: text(".css") };
}

/** The median and the 90th percentile of `samples`, in ms to two places. */
export function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) =>
    sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: +at(0.5).toFixed(2), p90: +at(0.9).toFixed(2) };
}
