// The times of one occurrence as the occurrence dialog's fields hold them: "YYYY-MM-DDTHH:MM" in
// the device's clock for a timed one, "YYYY-MM-DD" for an all-day one (its last day inclusive).
const pad = (n: number) => String(n).padStart(2, "0");

function localDay(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** A moment as a field value. An all-day end is the midnight after its last day: the field shows the last day. */
export function fieldOf(ms: number | null, allDay: boolean, isEnd = false): string {
  if (ms === null) return "";
  if (allDay) return localDay(new Date(isEnd ? ms - 1 : ms));
  const at = new Date(ms);
  return `${localDay(at)}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** A field value as a moment; null when empty or unreadable. An all-day end becomes the next midnight. */
export function momentOf(value: string, allDay: boolean, isEnd = false): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/.exec(value);
  if (!m) return null;
  if (allDay) {
    const day = new Date(+m[1], +m[2] - 1, +m[3]).getTime();
    return isEnd ? new Date(+m[1], +m[2] - 1, +m[3] + 1).getTime() : day;
  }
  if (m[4] === undefined) return null;
  return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]).getTime();
}
