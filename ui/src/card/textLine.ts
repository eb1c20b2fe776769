// A user text kept as data: a text key with values that may themselves be text keys (a type's
// name, a level) or lists of them (joined with ", "). Pure logic returns these; screens render them.
import type { TFunction } from "i18next";

export interface KeyRef {
  key: string;
}

export type TextValue = string | KeyRef | readonly KeyRef[];

export interface TextLine {
  key: string;
  values: Record<string, TextValue>;
}

function valueText(value: TextValue, t: TFunction): string {
  if (typeof value === "string") return value;
  if (Array.isArray(value)) return value.map((v: KeyRef) => t(v.key)).join(", ");
  return t((value as KeyRef).key);
}

export function renderLine(line: TextLine, t: TFunction): string {
  const values = Object.fromEntries(Object.entries(line.values).map(([k, v]) => [k, valueText(v, t)]));
  return t(line.key, values);
}
