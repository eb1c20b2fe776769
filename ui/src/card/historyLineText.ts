// The words of a history row: the engine answers each row of `items.history` with its `line` (a
// text key, its values, the values that are text keys themselves, and an optional second text);
// the page only puts it into the user's language.
import type { TFunction } from "i18next";
import type { HistoryLine } from "../bridge/engineApi";

export function historyLineText(line: HistoryLine, t: TFunction): string {
  const named = Object.fromEntries(Object.entries(line.valueKeys ?? {}).map(([name, key]) => [name, t(key)]));
  const main = t(line.key, { ...line.values, ...named });
  return line.suffix ? `${main} · ${t(line.suffix.key, line.suffix.values)}` : main;
}
