// The top of a card whose item has a failed outbox group: what did not reach the server and why,
// with "Try again" (for reasons that can pass) and "Discard".
import { Alert, Button } from "@mui/material";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { OutboxGroup } from "../bridge/engineApi";
import { errorText } from "../foundation/errorText";
import { failureLines } from "./failurePanel";
import { renderLine } from "./textLine";

export function OutboxFailure({ group, onDone, onError }: { group: OutboxGroup; onDone(): void; onError(text: string): void }) {
  const { t } = useTranslation();
  const lines = failureLines(group);
  const act = (op: "outbox.retry" | "outbox.discard") =>
    engineCall(op, { id: group.id }).then(onDone, (e) => onError(errorText(e, t)));
  return (
    <Alert
      severity="error"
      data-testid="outbox-failure"
      action={
        <>
          {lines.retryable && (
            <Button color="inherit" size="small" onClick={() => void act("outbox.retry")}>
              {t("misc.sync.retry")}
            </Button>
          )}
          <Button color="inherit" size="small" onClick={() => void act("outbox.discard")}>
            {t("misc.sync.discard")}
          </Button>
        </>
      }
    >
      <div>{renderLine(lines.first, t)}</div>
      <div>{"error" in lines.reason ? errorText(lines.reason.error, t) : renderLine(lines.reason, t)}</div>
    </Alert>
  );
}
