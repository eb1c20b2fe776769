// The generic list of items: each row drawn by its type's own row component (the registry's
// `listRow`) or the generic row, virtualised so that only the rows in view exist. Section and
// host lists scroll with the page (the frame keeps and restores the page's scroll position); the
// picker's list scrolls in its own box.
import { Box } from "@mui/material";
import { useVirtualizer, useWindowVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { ItemRow } from "../bridge/engineApi";
import { itemTypeView, type ListMode } from "../shell/itemTypes";
import { GenericRow } from "./GenericRow";

/** The estimated height of a row before it is measured. */
export const kRowHeight = 52;
const kPickHeight = "60vh";

export interface ItemListProps {
  rows: ItemRow[];
  mode: ListMode;
  onOpen(id: string): void;
  /** Draws a row itself (a page that adds selection or marks); the type's row is the default. */
  renderRow?(row: ItemRow): ReactNode;
  /** Shown instead of the list when there are no rows. */
  empty?: ReactNode;
  "aria-label"?: string;
}

/** The row of an item as its type draws it. */
export function TypeRow({ row, mode, onOpen }: { row: ItemRow; mode: ListMode; onOpen(id: string): void }) {
  const Row = itemTypeView(row.type).listRow ?? GenericRow;
  return <Row row={{ ...row, title: row.title ?? "" }} mode={mode} onOpen={onOpen} />;
}

function Rows({
  virtualizer,
  rows,
  offset,
  draw,
}: {
  virtualizer: Virtualizer<Window, Element> | Virtualizer<HTMLDivElement, Element>;
  rows: ItemRow[];
  offset: number;
  draw(row: ItemRow): ReactNode;
}) {
  return (
    <Box sx={{ height: virtualizer.getTotalSize(), position: "relative" }}>
      {virtualizer.getVirtualItems().map((v) => (
        <Box
          key={rows[v.index].id}
          data-index={v.index}
          data-item-id={rows[v.index].id}
          role="listitem"
          ref={virtualizer.measureElement}
          sx={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start - offset}px)` }}
        >
          {draw(rows[v.index])}
        </Box>
      ))}
    </Box>
  );
}

function PageList({ rows, draw, label }: { rows: ItemRow[]; draw(row: ItemRow): ReactNode; label?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  // What lies above the list (filters, counters) may change its place on the page.
  useLayoutEffect(() => {
    const top = box.current ? box.current.getBoundingClientRect().top + window.scrollY : 0;
    if (top !== margin) setMargin(top);
  });
  const virtualizer = useWindowVirtualizer({
    count: rows.length,
    estimateSize: () => kRowHeight,
    overscan: 8,
    scrollMargin: margin,
    getItemKey: (i) => rows[i].id,
  });
  return (
    <Box ref={box} role="list" aria-label={label}>
      <Rows virtualizer={virtualizer} rows={rows} offset={virtualizer.options.scrollMargin} draw={draw} />
    </Box>
  );
}

function BoxList({ rows, draw, label }: { rows: ItemRow[]; draw(row: ItemRow): ReactNode; label?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    estimateSize: () => kRowHeight,
    overscan: 8,
    getScrollElement: () => box.current,
    getItemKey: (i) => rows[i].id,
  });
  return (
    <Box ref={box} role="list" aria-label={label} sx={{ maxHeight: kPickHeight, overflowY: "auto" }}>
      <Rows virtualizer={virtualizer} rows={rows} offset={0} draw={draw} />
    </Box>
  );
}

export function ItemList({ rows, mode, onOpen, renderRow, empty, "aria-label": label }: ItemListProps) {
  if (rows.length === 0) return <>{empty ?? null}</>;
  const draw = renderRow ?? ((row: ItemRow) => <TypeRow row={row} mode={mode} onOpen={onOpen} />);
  return mode === "pick" ? <BoxList rows={rows} draw={draw} label={label} /> : <PageList rows={rows} draw={draw} label={label} />;
}
