// "New note": the title and an editable text; Create once the title has a non-space character.
import { Button, DialogActions, DialogContent, Stack, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { kTitleMax, limitCounter } from "../../../card/inputLimits";
import { useCreateAction } from "../../../card/useCreateAction";
import type { CreateFormProps } from "../../../shell/itemTypes";
import { noteCalls } from "../noteCalls";
import { kNoteBodyMax } from "../noteHtml";
import { NoteBody } from "./NoteBody";
import { useNoteEditor } from "./useNoteEditor";

export default function NoteCreateForm({ initialTitle, onCreated, onCancel }: CreateFormProps) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(initialTitle ?? "");
  const { busy, error, setError, run } = useCreateAction();
  const editor = useNoteEditor({ editable: true, label: t("ed.note.body"), onChange: () => setError(null) });

  const create = async () => {
    const html = editor.getHTML();
    if (html.length > kNoteBodyMax) {
      setError(t("ed.note.tooLargeError", { max: kNoteBodyMax }));
      return;
    }
    await run(async () => onCreated(await noteCalls.create(title.trim() || t("ed.note.newTitle"), html)));
  };

  return (
    <>
      <DialogContent>
        <Stack spacing={1.5} sx={{ pt: 1 }}>
          <TextField
            fullWidth
            autoFocus
            label={t("ed.note.titleLabel")}
            value={title}
            inputProps={{ maxLength: kTitleMax }}
            helperText={limitCounter(title, kTitleMax)}
            onChange={(e) => setTitle(e.target.value)}
          />
          <NoteBody editor={editor} noteId={null} editing />
          {error && (
            <Typography color="error" role="alert">
              {error}
            </Typography>
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>{t("common.cancel")}</Button>
        <Button variant="contained" disabled={busy || !title.trim()} onClick={() => void create()}>
          {t("ed.common.create")}
        </Button>
      </DialogActions>
    </>
  );
}
