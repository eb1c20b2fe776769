// Dragging an item row onto another item: the dragged item travels as its id, type, title and the
// user's level, under a type of its own so other drags are left alone.
import type { DragEvent } from "react";
import type { DropEnd } from "./linkChoices";

const kDragType = "application/x-korvalen-item";

export function startItemDrag(event: DragEvent, item: DropEnd): void {
  event.dataTransfer.setData(kDragType, JSON.stringify(item));
  event.dataTransfer.effectAllowed = "link";
}

/** True while an item is dragged over the target. */
export const carriesItem = (event: DragEvent): boolean => event.dataTransfer.types.includes(kDragType);

export function droppedItem(event: DragEvent): DropEnd | null {
  try {
    const item = JSON.parse(event.dataTransfer.getData(kDragType)) as DropEnd;
    return typeof item?.id === "string" && typeof item.type === "string" ? item : null;
  } catch {
    return null;
  }
}
