// Input limits of the card's own fields, counted in UTF-16 code units like the server counts them.

export const kTitleMax = 300;

/** "length/limit" once 10 characters or fewer remain, else null. */
export function limitCounter(text: string, max: number): string | null {
  return max - text.length <= 10 ? `${text.length}/${max}` : null;
}
