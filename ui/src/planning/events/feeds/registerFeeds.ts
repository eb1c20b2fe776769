// A calendar's card shows its subscription, when it is one.
import { lazy } from "react";
import { registerCardPanel } from "../../../card/cardPanels";

registerCardPanel(
  "event_folder",
  lazy(() => import("./FeedPanel").then((m) => ({ default: m.FeedPanel }))),
);
