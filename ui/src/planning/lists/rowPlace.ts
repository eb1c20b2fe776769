// Where a checklist row is on screen, and scrolling its scroll box so that it stays there.

const rowNode = (id: string) => document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`);

/** The row's top edge in the viewport, or null when it is not drawn. */
export const rowTop = (id: string): number | null => rowNode(id)?.getBoundingClientRect().top ?? null;

/** Scrolls the nearest scrolling box around the row (the page when none) by `delta` pixels. */
export function scrollBy(id: string, delta: number): void {
  if (delta === 0) return;
  for (let node = rowNode(id)?.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && node.scrollHeight > node.clientHeight) {
      node.scrollTop += delta;
      return;
    }
  }
  window.scrollBy(0, delta);
}
