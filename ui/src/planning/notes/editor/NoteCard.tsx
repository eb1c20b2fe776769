// The note card's own section: the note read-only, "Edit" to change its title and text, "Done"
// to save and leave, "Cancel" to put the saved text back. Saves go one at a time through the
// editor's version chain; a newer stored text is taken in only while nobody is editing.
import { Alert, Box, Button, CircularProgress, Stack, TextField, Typography } from "@mui/material";
import type { Editor } from "@tiptap/react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { engineCall } from "../../../bridge/bridgeClient";
import { kTitleMax } from "../../../card/inputLimits";
import { levelRank } from "../../../card/relationRules";
import { SaveChain, saveFailureMessage } from "../../../card/saveChain";
import { errorText } from "../../../foundation/errorText";
import type { EditorProps } from "../../../shell/itemTypes";
import { unsavedGuard } from "../../../shell/unsavedGuard";
import { noteCalls } from "../noteCalls";
import { kNoteBodyMax, kNoteCounterFrom } from "../noteHtml";
import { NoteSaver, type NoteSaveState } from "../noteSaver";
import { prepareNoteHtml } from "../prepareNoteHtml";
import { NoteBody } from "./NoteBody";
import { putNoteHtml, useNoteEditor } from "./useNoteEditor";

interface ShownNote {
  title: string;
  editable: boolean;
}

const kNoSaver: NoteSaveState = { status: "idle", dirty: false, saving: false, error: null };
const kNothing = () => () => {};

export default function NoteCard({ itemId, version, stale, onLiveTitle }: EditorProps) {
  const { t } = useTranslation();
  const [note, setNote] = useState<ShownNote | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  // Set at once on Edit, not at the next draw: a read landing in between must see it.
  const editingNow = useRef(false);
  const [title, setTitle] = useState("");
  const [length, setLength] = useState(0);
  const [saver, setSaver] = useState<NoteSaver | null>(null);
  const chain = useRef<SaveChain | null>(null);
  // The stored text and the editor instance it was put into: a new instance starts empty.
  const storedBody = useRef<{ body: string; editor: Editor } | null>(null);
  const shownHtml = useRef("");
  // The counter reads the whole text: once typing pauses, not on every key.
  const countTimer = useRef<number | undefined>(undefined);
  const countLater = () => {
    window.clearTimeout(countTimer.current);
    countTimer.current = window.setTimeout(() => setLength(editor.getHTML().length), 300);
  };
  useEffect(() => () => window.clearTimeout(countTimer.current), []);
  const editor = useNoteEditor({
    editable: false,
    label: t("ed.note.body"),
    onChange: () => {
      saver?.edit();
      countLater();
    },
  });
  const state = useSyncExternalStore(saver?.state.subscribe ?? kNothing, saver?.state.get ?? (() => kNoSaver));

  // Reads the stored note and shows it: only while nobody edits, and only a version not older
  // than the one the chain knows.
  const load = useCallback(async () => {
    try {
      const card = await engineCall("items.card", { id: itemId });
      if (!card) return;
      if (chain.current && card.item.version < chain.current.version) return;
      chain.current ??= new SaveChain(card.item.version);
      chain.current.adopt(card.item.version);
      // Editing began while this read was under way: what is being typed stays.
      if (editingNow.current) return;
      const body = typeof card.details?.body === "string" ? card.details.body : "";
      if (body !== storedBody.current?.body || editor !== storedBody.current.editor) {
        storedBody.current = { body, editor };
        shownHtml.current = prepareNoteHtml(body);
        putNoteHtml(editor, shownHtml.current);
      }
      const html = shownHtml.current;
      const cardTitle = card.item.title ?? "";
      const save = (v: number, sentTitle: string, sentHtml: string) => noteCalls.update(itemId, v, sentTitle, sentHtml);
      setSaver((current) => {
        if (!current) return new NoteSaver(chain.current!, save, { html, title: cardTitle });
        current.takeSaved(html, cardTitle);
        return current;
      });
      const level = levelRank(card.my_level);
      setNote({ title: cardTitle, editable: !card.trashed_at && (level === null || level >= levelRank("editor")!) });
      setTitle(cardTitle);
      setLength(html.length);
      setLoadError(null);
    } catch (e) {
      setLoadError(errorText(e, t));
    }
  }, [itemId, editor, t]);

  useEffect(() => {
    if (!editing) void load();
  }, [load, version, editing]);
  useEffect(() => (state.dirty ? unsavedGuard.markDirty("misc.unsaved.body") : undefined), [state.dirty]);
  const typedTitle = editing && note && title !== note.title ? title : null;
  useEffect(() => onLiveTitle(typedTitle), [onLiveTitle, typedTitle]);
  useEffect(() => () => onLiveTitle(null), [onLiveTitle]);

  if (loadError && !note) return <Alert severity="error">{loadError}</Alert>;
  if (!note || !saver) return <CircularProgress aria-label={t("common.loading")} />;

  const startEditing = () => {
    editingNow.current = true;
    editor.setEditable(true, false);
    editor.commands.focus("end");
    setEditing(true);
  };
  const stopEditing = () => {
    editingNow.current = false;
    editor.setEditable(false, false);
    setEditing(false);
  };
  const done = async () => {
    const html = () => editor.getHTML();
    if (await saver.save(html, t("ed.common.untitled"), (e) => saveFailureMessage(e, t))) stopEditing();
  };
  const cancel = () => {
    const saved = saver.cancel(note.title);
    putNoteHtml(editor, saved);
    setTitle(note.title);
    setLength(saved.length);
    stopEditing();
  };
  const statusText = state.error ?? (state.status === "idle" ? "" : t(`ed.note.status.${state.status}`));
  const canCancel = editing && !["idle", "saved", "saving"].includes(state.status);

  return (
    <Stack spacing={1.5} data-testid="note-card">
      <Stack direction="row" spacing={1} alignItems="center" sx={{ minHeight: 48 }}>
        {editing ? (
          <TextField
            size="small"
            label={t("ed.note.titleLabel")}
            value={title}
            inputProps={{ maxLength: kTitleMax }}
            sx={{ flexGrow: 1 }}
            onChange={(e) => {
              setTitle(e.target.value);
              saver.edit(e.target.value);
            }}
          />
        ) : (
          <Typography variant="h5" component="h1" sx={{ flexGrow: 1, minWidth: 0, overflowWrap: "anywhere" }}>
            {note.title || t("ed.common.untitled")}
          </Typography>
        )}
        <Typography
          variant="body2"
          role="status"
          data-testid="note-status"
          data-status={state.status}
          color={state.status === "error" || state.status === "toolarge" ? "error" : "text.secondary"}
        >
          {statusText}
        </Typography>
        {editing ? (
          <>
            <Button disabled={!canCancel} onClick={cancel}>
              {t("common.cancel")}
            </Button>
            <Button variant="contained" disabled={!title.trim() || (stale && state.dirty)} onClick={() => void done()}>
              {t("common.done")}
            </Button>
          </>
        ) : (
          <Button variant="outlined" disabled={!note.editable} onClick={startEditing}>
            {t("common.edit")}
          </Button>
        )}
      </Stack>
      {length >= kNoteCounterFrom && (
        <Typography variant="caption" data-testid="note-counter" color={length > kNoteBodyMax ? "error" : "text.secondary"}>
          {t("ed.note.chars", { n: length, max: kNoteBodyMax })}
        </Typography>
      )}
      <Box>
        <NoteBody editor={editor} noteId={itemId} editing={editing} />
      </Box>
    </Stack>
  );
}
