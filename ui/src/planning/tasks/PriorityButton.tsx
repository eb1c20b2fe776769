// A row's priority: the level as a mark, a menu of the three levels; the chosen one shows until the
// list's row changes.
import { Button, Menu, MenuItem } from "@mui/material";
import { useState } from "react";
import { engineCall } from "../../bridge/bridgeClient";
import { errorText } from "../../foundation/errorText";
import { showNotice } from "../../lists/notice";
import { useRowText } from "../../lists/rowText";
import { useBackCloses } from "../../shell/useBackCloses";
import { kPriorityLevels, kPriorityText, shownPriority, type PriorityLevel } from "./taskRules";

const kMarks: Record<PriorityLevel, string> = { 3: "!!", 2: "!", 1: "·" };

export function PriorityButton({ id, value, disabled }: { id: string; value: unknown; disabled: boolean }) {
  const t = useRowText();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const [chosen, setChosen] = useState<{ level: PriorityLevel; over: unknown } | null>(null);
  const close = () => setAnchor(null);
  useBackCloses(anchor !== null, close);
  // Once the row changed the choice has served: a later change back must show too.
  if (chosen && !Object.is(chosen.over, value)) setChosen(null);
  const level = shownPriority(value, chosen);
  const choose = (next: PriorityLevel) => {
    close();
    if (next === level) return;
    setChosen({ level: next, over: value });
    engineCall("tasks.setPriority", { id, priority: next }).catch((e: unknown) => {
      setChosen(null);
      showNotice(errorText(e, t));
    });
  };
  return (
    <>
      <Button
        size="small"
        color={level === 3 ? "error" : "inherit"}
        sx={{ minWidth: 32 }}
        disabled={disabled}
        aria-label={`${t("ed.task.priority")}: ${t(kPriorityText[level])}`}
        aria-haspopup="menu"
        onClick={(e) => setAnchor(e.currentTarget)}
      >
        {kMarks[level]}
      </Button>
      {anchor && (
        <Menu anchorEl={anchor} open onClose={close}>
          {kPriorityLevels.map((p) => (
            <MenuItem key={p} selected={p === level} onClick={() => choose(p)}>
              {t(kPriorityText[p])}
            </MenuItem>
          ))}
        </Menu>
      )}
    </>
  );
}
