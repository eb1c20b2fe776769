// Panels a type's module adds to the card of an item of some type, below the card's own section
// (a calendar's subscription). Several modules may add panels to one type; each panel decides by
// itself whether it has anything to show.
import type { ComponentType } from "react";

export interface CardPanelProps {
  itemId: string;
  /** Reads the card and its neighbours again (after the panel changed what they show). */
  onChanged(): void;
}

const panels = new Map<string, Array<ComponentType<CardPanelProps>>>();

export function registerCardPanel(type: string, panel: ComponentType<CardPanelProps>): void {
  panels.set(type, [...(panels.get(type) ?? []), panel]);
}

/** The panels of a type's card, in the order they were registered. */
export function cardPanelsOf(type: string): ReadonlyArray<ComponentType<CardPanelProps>> {
  return panels.get(type) ?? [];
}
