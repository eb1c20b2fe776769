// Offers of access to the user, as a section lists them above its items: which offers a section
// shows, and the line that says what is offered.
import type { SummaryOffer } from "../bridge/engineApi";
import { tk } from "../foundation/i18n/textKey";

const kLevelText: Record<string, string> = {
  reader: tk("ui.pending.levelReader"),
  commenter: tk("ui.pending.levelCommenter"),
  editor: tk("ui.pending.levelEditor"),
};

/** A text to show: a key with its values, where values named in `valueKeys` are keys themselves. */
export interface OfferLine {
  key: string;
  values: Record<string, string>;
  valueKeys: Record<string, string>;
}

/** The offers of the section's types that the user has not hidden, in the summary's order. */
export function sectionOffers(offers: readonly SummaryOffer[] | undefined, types: readonly string[]): SummaryOffer[] {
  return (offers ?? []).filter((offer) => !offer.hidden && types.includes(offer.type));
}

/** What names an offer: the item's title, else the sender's name; null when neither is known. */
export const offerName = (offer: Pick<SummaryOffer, "title" | "fromName">): string | null =>
  offer.title?.trim() || offer.fromName?.trim() || null;

// A level the texts do not name (a newer server's) is shown as it comes.
const levelValue = (level: string, values: Record<string, string>, keys: Record<string, string>, name: string) => {
  if (kLevelText[level]) keys[name] = kLevelText[level];
  else values[name] = level;
};

/** "invitation" for ownership (a chat's own text), "access upgrade: a → b" over a level the user
 * has, else "access offered: level". */
export function offerLine(offer: SummaryOffer): OfferLine {
  if (offer.level === "owner")
    return { key: offer.type === "chat" ? tk("ui.pending.chatInvite") : tk("ui.pending.invited"), values: {}, valueKeys: {} };
  const values: Record<string, string> = {};
  const valueKeys: Record<string, string> = {};
  if (offer.have && offer.have !== "none") {
    levelValue(offer.have, values, valueKeys, "from");
    levelValue(offer.level, values, valueKeys, "to");
    return { key: tk("ui.pending.upgrade"), values, valueKeys };
  }
  levelValue(offer.level, values, valueKeys, "level");
  return { key: tk("ui.pending.offeredAccess"), values, valueKeys };
}
