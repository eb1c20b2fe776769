// The Refresh command of the frame: a full load of the device copy, asking first when unsaved
// edits would be dropped. A failure leaves the copy as it was and says why.
import i18next from "i18next";
import { platformKind } from "../bridge/bridgeClient";
import { errorText } from "../foundation/errorText";
import { tk } from "../foundation/i18n/textKey";
import { showNotice } from "../lists/notice";
import type { Command } from "../shell/commands";
import { unsavedGuard } from "../shell/unsavedGuard";
import { syncStore } from "./syncStore";

export const refreshCommand: Command = {
  id: "refresh",
  label: tk("ui.lists.refresh"),
  allowed: () => platformKind() === "desktop",
  perform: async () => {
    if (!(await unsavedGuard.confirmLeave())) return;
    try {
      await syncStore.refreshAll();
    } catch (error) {
      showNotice(errorText(error, i18next.t));
    }
  },
};
