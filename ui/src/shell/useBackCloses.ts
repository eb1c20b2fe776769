// Lets Back close an open menu, popover or dialog instead of leaving the page: while `open`, the
// overlay has a history entry of its own; Back calls `close`, and closing it otherwise takes the
// entry away again.
import { useEffect, useRef } from "react";
import { appNavigator } from "./navigation";

export function useBackCloses(open: boolean, close: () => void): void {
  const latestClose = useRef(close);
  latestClose.current = close;
  useEffect(() => {
    if (!open) return;
    let closedByBack = false;
    const handle = appNavigator().overlays.open(() => {
      closedByBack = true;
      latestClose.current();
    });
    return () => {
      if (!closedByBack) handle.closed();
    };
  }, [open]);
}
