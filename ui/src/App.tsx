// The root: theme and language around the start gate.
import { LocaleProvider } from "./foundation/LocaleProvider";
import { ThemeProvider } from "./foundation/ThemeProvider";
import { GateRoot } from "./core/GateRoot";
import { sessionStore, useObservable } from "./core/sessionStore";

export function App() {
  const { user } = useObservable(sessionStore.state);
  return (
    <ThemeProvider>
      <LocaleProvider signedIn={user !== null}>
        <GateRoot />
      </LocaleProvider>
    </ThemeProvider>
  );
}
