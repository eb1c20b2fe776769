// The repeat rule as the event and task cards write it: "Every 2 weeks until 31.01.2027". The
// engine reads the rule and hands over its description (frequency key, interval, last day); this
// only puts the words together.
import type { TFunction } from "../foundation/i18n/i18n";
import { tk } from "../foundation/i18n/textKey";

/** The parts of a rule's description as the engine sends them. */
export interface RuleDescription {
  /** "misc.recurrence.everyDay", "...everyWeek", "...everyMonth" or "...everyYear". */
  key: string;
  /** The rule's interval, at least 1. */
  count: number;
  /** The last day as "DD.MM.YYYY", when the rule has one. */
  until?: string | null;
}

const kFrequencyKeys: ReadonlySet<string> = new Set([
  tk("misc.recurrence.everyDay"),
  tk("misc.recurrence.everyWeek"),
  tk("misc.recurrence.everyMonth"),
  tk("misc.recurrence.everyYear"),
]);

/**
 * The card's rule text: the frequency with its interval (the plain word for 1), then " until DD.MM.YYYY" when the rule
 * ends. Null when there is nothing to say: no description (the event does not repeat, or its
 * rule could not be read) or a frequency the cards have no words for.
 */
export function ruleText(description: RuleDescription | null | undefined, t: TFunction): string | null {
  if (!description || !kFrequencyKeys.has(description.key)) return null;
  const count = Number.isInteger(description.count) && description.count >= 1 ? description.count : 1;
  // An interval of 1 reads as the plain word ("Daily", "Ежедневно"): the plural form for one
  // also serves 21, 31, ... in some languages ("Каждый 21 день").
  let text = t(description.key, { count, context: count === 1 ? "plain" : undefined });
  if (description.until) text += t(tk("misc.recurrence.until"), { date: description.until });
  return text;
}
