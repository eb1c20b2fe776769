// The clock-change mark of a timed occurrence: how far the viewer's clock moves against the
// event's zone by that day ("+1 h", "−30 min"), and the tooltip that explains it. The engine
// computes the shift in minutes; this only writes it.
import type { TFunction } from "../../foundation/i18n/i18n";
import { tk } from "../../foundation/i18n/textKey";

/** The shift without its sign: whole hours as hours, anything else as minutes. */
function amountText(minutes: number, t: TFunction): string {
  const n = Math.abs(minutes);
  return n % 60 === 0 ? t(tk("sec.events.hShort"), { n: n / 60 }) : t(tk("sec.events.minShort"), { n });
}

/** "+1 h" or "−30 min" (a real minus sign); null when the clock does not move. */
export function shiftText(minutes: number, t: TFunction): string | null {
  if (!minutes) return null;
  return `${minutes > 0 ? "+" : "−"}${amountText(minutes, t)}`;
}

/** The tooltip of the mark: the time in the event's zone and which way the viewer's clock moves. */
export function shiftTip(minutes: number, zoneTime: string, zone: string, t: TFunction): string {
  return t(tk("sec.events.dstShiftTip"), {
    time: zoneTime,
    zone,
    abs: amountText(minutes, t),
    dir: t(minutes > 0 ? tk("sec.events.dstLater") : tk("sec.events.dstEarlier")),
  });
}
