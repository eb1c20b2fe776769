// The create form of a type without one of its own: a title, and Create. Tags are created by
// name; the other types with `create_item`. A calendar may be given a link instead: then it is a
// subscription to that calendar.
import { Button, DialogActions, DialogContent, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CalendarLinkField } from "../planning/events/feeds/CalendarLinkField";
import { feedCalls } from "../planning/events/feeds/feedCalls";
import type { CreateFormProps } from "../shell/itemTypes";
import { kTitleMax, limitCounter } from "./inputLimits";
import { itemCalls } from "./itemCalls";
import { useCreateAction } from "./useCreateAction";

/** Types the generic form can create: files, mail and chats come in by their own ways. */
export const kGenericCreatable: ReadonlySet<string> = new Set([
  "task",
  "event",
  "list",
  "note",
  "project",
  "space",
  "place",
  "contact",
  "tag",
  "folder",
  "note_folder",
  "list_folder",
  "mail_folder",
  "contact_folder",
  "place_folder",
  "event_folder",
]);

export function GenericCreateForm({ type, initialTitle, onCreated, onCancel }: CreateFormProps & { type: string }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(initialTitle ?? "");
  const [link, setLink] = useState("");
  const { busy, error, run } = useCreateAction();
  const linkable = type === "event_folder";
  // A tag needs its name; a calendar its name or its link; other types start untitled.
  const ready = type === "tag" ? Boolean(title.trim()) : !linkable || Boolean(title.trim() || link.trim());
  const create = async () => {
    if (busy || !ready) return;
    await run(async () => {
      const name = title.trim();
      const id =
        type === "tag"
          ? await itemCalls.createTag(name)
          : link.trim()
            ? await feedCalls.subscribe(name, link)
            : await itemCalls.createItem(type, name || t("ed.common.untitled"));
      onCreated(id);
    });
  };
  return (
    <>
      <DialogContent>
        <TextField
          fullWidth
          autoFocus
          margin="dense"
          label={t("pg.entity.nameLabel")}
          value={title}
          inputProps={{ maxLength: kTitleMax }}
          error={error !== null}
          helperText={error ?? limitCounter(title, kTitleMax)}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void create();
          }}
        />
        {linkable && <CalendarLinkField value={link} onChange={setLink} onEnter={() => void create()} />}
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>{t("common.cancel")}</Button>
        <Button variant="contained" disabled={busy || !ready} onClick={() => void create()}>
          {t("ed.common.create")}
        </Button>
      </DialogActions>
    </>
  );
}
