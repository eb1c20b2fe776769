// The checklist's rows in display order with a marker between the priority groups, drawn 40 at a
// time (40 more when the end comes within a view height), reordered by dragging (from 8 px).
import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { Box, Divider, Typography } from "@mui/material";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { kPriorityText, type PriorityLevel } from "../tasks/taskRules";
import { ChecklistItem, type RowActions } from "./ChecklistItem";
import type { DropTarget } from "./listEdits";
import { kGroups, type ListRow } from "./listRows";

export const kPageRows = 40;
const kMarkerPrefix = "group:";

function GroupMarker({ priority }: { priority: PriorityLevel }) {
  const { t } = useTranslation();
  const { setNodeRef } = useSortable({ id: `${kMarkerPrefix}${priority}`, disabled: { draggable: true } });
  return (
    <Box ref={setNodeRef} data-testid={`priority-group-${priority}`} sx={{ pt: 1 }}>
      <Divider textAlign="left">
        <Typography variant="caption" color={priority === 3 ? "error" : "text.secondary"}>
          {t(kPriorityText[priority])}
        </Typography>
      </Divider>
    </Box>
  );
}

/** The drop a drag ended with, or null when it ended nowhere new. */
function dropOf(event: DragEndEvent): DropTarget | null {
  const over = event.over?.id;
  if (over === undefined || over === event.active.id) return null;
  const text = String(over);
  return text.startsWith(kMarkerPrefix) ? { group: Number(text.slice(kMarkerPrefix.length)) as PriorityLevel } : { row: text };
}

export interface ChecklistRowsProps {
  rows: readonly ListRow[];
  editing: boolean;
  active: string | null;
  canEdit: boolean;
  /** Dragging is off while a search is active. */
  dragOff: boolean;
  actions: RowActions;
  onDrop(id: string, target: DropTarget): void;
}

export function ChecklistRows({ rows, editing, active, canEdit, dragOff, actions, onDrop }: ChecklistRowsProps) {
  const [pages, setPages] = useState(1);
  const end = useRef<HTMLDivElement>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 8 } }));
  const activeAt = active ? rows.findIndex((r) => r.id === active) : -1;
  const drawn = rows.slice(0, Math.max(pages * kPageRows, activeAt + 1));
  const more = drawn.length < rows.length;
  useEffect(() => {
    const node = end.current;
    if (!more || !node || typeof IntersectionObserver === "undefined") return;
    const watch = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && setPages((p) => p + 1), {
      rootMargin: "0px 0px 100% 0px",
    });
    watch.observe(node);
    return () => watch.disconnect();
  }, [more, drawn.length]);

  const groups = new Set(drawn.map((r) => r.priority));
  const marked = groups.size > 1;
  const order = kGroups.flatMap((p) => [
    ...(marked && groups.has(p) ? [`${kMarkerPrefix}${p}`] : []),
    ...drawn.filter((r) => r.priority === p).map((r) => r.id),
  ]);
  // The same order keeps the same array: every sortable row would draw again for a new one.
  const key = order.join(" ");
  const ids = useMemo(() => order, [key]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragEnd={(event) => {
        const target = dropOf(event);
        if (target) onDrop(String(event.active.id), target);
      }}
    >
      <SortableContext items={ids} strategy={verticalListSortingStrategy} disabled={dragOff}>
        <Box role="list" data-testid="list-rows">
          {drawn.map((row, i) => (
            <Box key={row.id}>
              {marked && row.priority !== drawn[i - 1]?.priority && <GroupMarker priority={row.priority} />}
              <ChecklistItem
                row={row}
                editing={editing}
                active={row.id === active}
                canEdit={canEdit}
                dragOff={dragOff}
                actions={actions}
              />
            </Box>
          ))}
        </Box>
      </SortableContext>
      {more && <div ref={end} data-testid="list-more" style={{ height: 1 }} />}
    </DndContext>
  );
}
