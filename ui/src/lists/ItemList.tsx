// The generic list of items: each row drawn by its type's own row component (the registry's
// `listRow`) or the generic row, virtualised so that only the rows in view exist. Section and
// host lists scroll with the page (the frame keeps and restores the page's scroll position); the
// picker's list scrolls in its own box.
import { Box } from "@mui/material";
import { useVirtualizer, useWindowVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { ItemRow } from "../bridge/engineApi";
import { itemTypeView, type ListMode } from "../shell/itemTypes";
import { GenericRow } from "./GenericRow";
import { RowTextProvider } from "./rowText";

/** The estimated height of a row before it is measured: that of the generic row, the most common. */
export const kRowHeight = 54.3125;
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
export function TypeRow({
  row,
  mode,
  onOpen,
  trashed,
}: {
  row: ItemRow;
  mode: ListMode;
  onOpen(id: string): void;
  trashed?: boolean;
}) {
  const Row = itemTypeView(row.type).listRow ?? GenericRow;
  return <Row row={{ ...row, title: row.title ?? "" }} mode={mode} onOpen={onOpen} trashed={trashed} />;
}

const estimateSize = () => kRowHeight;

// The virtualiser lays out every row again when its key function changes: it must stay the same
// while the rows do.
const useItemKey = (rows: ItemRow[]) => useCallback((i: number) => rows[i].id, [rows]);

interface VirtualRowProps {
  row: ItemRow;
  index: number;
  top: number;
  measure(node: Element | null): void;
  draw(row: ItemRow): ReactNode;
}

// One positioned row. Memoised: while the list scrolls only the rows that come into view are
// drawn; the others keep their element as long as their row, place and drawing stay the same.
const VirtualRow = memo(function VirtualRow({ row, index, top, measure, draw }: VirtualRowProps) {
  return (
    <div
      data-index={index}
      data-item-id={row.id}
      role="listitem"
      ref={measure}
      style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${top}px)` }}
    >
      {draw(row)}
    </div>
  );
});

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
    <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
      {virtualizer.getVirtualItems().map((v) => (
        <VirtualRow
          key={rows[v.index].id}
          row={rows[v.index]}
          index={v.index}
          top={v.start - offset}
          measure={virtualizer.measureElement}
          draw={draw}
        />
      ))}
    </div>
  );
}

interface ListProps {
  rows: ItemRow[];
  draw(row: ItemRow): ReactNode;
  label?: string;
}

// The rows of a list that scrolls with the page. Scrolling renders only this part (the virtualizer
// lives here); its rows start `margin` pixels down the page.
function WindowRows({ rows, draw, margin }: Omit<ListProps, "label"> & { margin: number }) {
  const virtualizer = useWindowVirtualizer({
    count: rows.length,
    estimateSize,
    overscan: 8,
    scrollMargin: margin,
    getItemKey: useItemKey(rows),
  });
  return <Rows virtualizer={virtualizer} rows={rows} offset={virtualizer.options.scrollMargin} draw={draw} />;
}

function PageList({ rows, draw, label }: ListProps) {
  const box = useRef<HTMLDivElement>(null);
  // Null until measured: the rows are first drawn once their place on the page is known (still
  // before the first paint), not once at the top and again where they belong.
  const [margin, setMargin] = useState<number | null>(null);
  // What lies above the list (filters, counters, offers) may change its place on the page. It is
  // measured when the page draws and when the page's size changes (read after layout, so never
  // forcing one), not on every scroll frame.
  const measure = useCallback(() => {
    setMargin(box.current ? box.current.getBoundingClientRect().top + window.scrollY : 0);
  }, []);
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [measure]);
  return (
    <Box ref={box} role="list" aria-label={label}>
      {margin !== null && <WindowRows rows={rows} draw={draw} margin={margin} />}
    </Box>
  );
}

function BoxList({ rows, draw, label }: ListProps) {
  const box = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    estimateSize,
    overscan: 8,
    getScrollElement: () => box.current,
    getItemKey: useItemKey(rows),
  });
  return (
    <Box ref={box} role="list" aria-label={label} sx={{ maxHeight: kPickHeight, overflowY: "auto" }}>
      <Rows virtualizer={virtualizer} rows={rows} offset={0} draw={draw} />
    </Box>
  );
}

export function ItemList({ rows, mode, onOpen, renderRow, empty, "aria-label": label }: ItemListProps) {
  const typeRow = useCallback((row: ItemRow) => <TypeRow row={row} mode={mode} onOpen={onOpen} />, [mode, onOpen]);
  if (rows.length === 0) return <>{empty ?? null}</>;
  const draw = renderRow ?? typeRow;
  return (
    <RowTextProvider>
      {mode === "pick" ? <BoxList rows={rows} draw={draw} label={label} /> : <PageList rows={rows} draw={draw} label={label} />}
    </RowTextProvider>
  );
}
