// The sections the menu offers: every section with a page of its own, in the user's order
// ("sections.order", the inbox always first, unlisted sections after the listed ones in their
// fixed order), without those the user switched off ("sections.off"; contacts stay on).
import { kSectionRoutes, type SectionType } from "./routes";

const kFixedOrder = Object.keys(kSectionRoutes) as SectionType[];
const kAlwaysOn: ReadonlySet<string> = new Set(["contact"]);

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === "string") : []);

export function menuSections(order: unknown, off: unknown): SectionType[] {
  const wanted = strings(order).filter((t): t is SectionType => t !== "inbox" && kFixedOrder.includes(t as SectionType));
  const ordered = ["inbox" as const, ...new Set(wanted), ...kFixedOrder.filter((t) => t !== "inbox" && !wanted.includes(t))];
  const switchedOff = new Set(strings(off).filter((t) => !kAlwaysOn.has(t)));
  return ordered.filter((t) => !switchedOff.has(t));
}
