// The heavy parts of the app, each built as its own module and loaded on first use, so that the
// start page stays small. Screens render them through React.lazy(kFeatureModules.<name>).
import type { ComponentType } from "react";

// A module may want props of its own: the screen that renders it knows which.
type Loader = () => Promise<{ default: ComponentType<never> }>;

export const kFeatureModules = {
  noteEditor: () => import("./NoteEditor"),
  eventsCalendar: () => import("./EventsCalendar"),
  pdfViewer: () => import("./PdfViewer"),
  mapView: () => import("./MapView"),
  fileCompare: () => import("./FileCompare"),
} satisfies Record<string, Loader>;

/** Fetches every feature module in the background once the app is idle, so that first use is instant. */
export function preloadFeatureModules(): void {
  const idle = window.requestIdleCallback ?? ((fn: () => void) => window.setTimeout(fn, 1000));
  idle(() => Object.values(kFeatureModules).forEach((load) => void load().catch(() => {})));
}
