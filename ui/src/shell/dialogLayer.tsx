// Dialogs that commands open. A command shows its dialog here and waits for the user's answer, so
// a row's menu, a card's button and a shortcut all open the same dialog the same way; the frame
// draws the layer once.
import { Fragment, type ReactNode } from "react";
import { useObservable } from "../core/sessionStore";
import { Observable } from "../foundation/observable";

interface ShownDialog {
  key: number;
  node: ReactNode;
}

const shown = new Observable<readonly ShownDialog[]>([]);
let serial = 0;

/** Shows what `render` draws until it answers; resolves with the answer. */
export function askInDialog<R>(render: (answer: (value: R) => void) => ReactNode): Promise<R> {
  return new Promise((resolve) => {
    const key = ++serial;
    const answer = (value: R) => {
      shown.set(shown.get().filter((dialog) => dialog.key !== key));
      resolve(value);
    };
    shown.set([...shown.get(), { key, node: render(answer) }]);
  });
}

export function DialogLayer() {
  const dialogs = useObservable(shown);
  return (
    <>
      {dialogs.map((dialog) => (
        <Fragment key={dialog.key}>{dialog.node}</Fragment>
      ))}
    </>
  );
}
