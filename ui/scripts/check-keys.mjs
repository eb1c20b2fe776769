#!/usr/bin/env node
// Build check of the interface texts: every text key the code uses exists in the Russian, English
// and Spanish resource sets, and the three sets hold the same keys with each language's plural
// variants. Keys are found in t("..."), tk("...") and t(`prefix.${...}`) (the prefix must exist).
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";

const root = new URL("..", import.meta.url).pathname;
const src = join(root, "src");
const kLocales = ["ru", "en", "es"];
const kPluralForms = { ru: ["one", "few", "many", "other"], en: ["one", "other"], es: ["one", "many", "other"] };
const kPluralSuffix = /_(zero|one|two|few|many|other)$/;

function flatten(tree, prefix = "", out = new Map()) {
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (v && typeof v === "object" && !Array.isArray(v)) flatten(v, key, out);
    else out.set(key, v);
  }
  return out;
}

const sets = Object.fromEntries(
  kLocales.map((l) => [l, flatten(JSON.parse(readFileSync(join(src, "foundation/i18n/locales", `${l}.json`), "utf8")))]),
);
const problems = [];

// 1. The same keys everywhere, each plural text with its language's variants.
const bases = (set) => new Set([...set.keys()].map((k) => k.replace(kPluralSuffix, "")));
const allBases = new Set(kLocales.flatMap((l) => [...bases(sets[l])]));
for (const base of allBases) {
  for (const l of kLocales) {
    const set = sets[l];
    const plural = kLocales.some((o) => kPluralForms[o].some((f) => sets[o].has(`${base}_${f}`)));
    if (plural) {
      for (const f of kPluralForms[l]) if (!set.has(`${base}_${f}`)) problems.push(`${l}: missing plural ${base}_${f}`);
    } else if (!set.has(base)) {
      problems.push(`${l}: missing ${base}`);
    } else if (set.get(base) === "" || set.get(base) === null) {
      problems.push(`${l}: empty ${base}`);
    }
  }
}

// 2. Every key the code uses.
function* sources(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sources(path);
    else if (/\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name)) yield path;
  }
}
const hasKey = (set, key) => set.has(key) || kPluralForms.en.some((f) => set.has(`${key}_${f}`)) || set.has(`${key}_other`);
const hasPrefix = (set, prefix) => [...set.keys()].some((k) => k.startsWith(prefix));
const literal = /\b(?:t|tk)\(\s*(["'])([^"'\n]+)\1/g;
const template = /\b(?:t|tk)\(\s*`([^`$]*)\$\{/g;
let used = 0;
for (const file of sources(src)) {
  const text = readFileSync(file, "utf8");
  const where = relative(root, file);
  for (const [, , key] of text.matchAll(literal)) {
    used++;
    for (const l of kLocales) if (!hasKey(sets[l], key)) problems.push(`${l}: ${where} uses missing key ${key}`);
  }
  for (const [, prefix] of text.matchAll(template)) {
    used++;
    for (const l of kLocales) if (!hasPrefix(sets[l], prefix)) problems.push(`${l}: ${where} uses missing key family ${prefix}…`);
  }
}

if (problems.length) {
  console.error(problems.join("\n"));
  console.error(`check:keys: ${problems.length} problem(s)`);
  process.exit(1);
}
console.log(`check:keys: ${used} uses, ${allBases.size} texts in ${kLocales.join(", ")}: all present`);
