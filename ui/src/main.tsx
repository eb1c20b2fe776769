// Entry point of the page: fonts, the boot repaint, then the start gate.
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { paintBootBackground } from "./foundation/ThemeProvider";
import { prefsStore } from "./foundation/prefs";
import { sessionStore } from "./core/sessionStore";
import { takeAuthReturnLink } from "./core/authLink";
import { followKeptPreSignInLanguage } from "./foundation/LocaleProvider";
import { loadRelationRules } from "./card/relationRules";
import "./planning/events/feeds/registerFeeds";
import "./planning/tasks/registerTask";
import "./planning/notes/registerNote";
import "./planning/lists/registerList";
import "./planning/events/registerEvent";

paintBootBackground(prefsStore.state.get().data["ui.mode"]);
prefsStore.start();
sessionStore.start();
followKeptPreSignInLanguage();
takeAuthReturnLink();

// The screens look relation rules up while drawing: one answer of the engine before the first draw.
void loadRelationRules()
  .catch((e: unknown) => console.warn("[relations] правила связей не получены", e))
  .finally(() =>
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
