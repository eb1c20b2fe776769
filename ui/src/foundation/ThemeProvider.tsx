// Builds the theme from "ui.mode" and "ui.accent" and keeps the page and the host window in it:
// the page background on every change, the window colour through set_window_bg on the desktop.
import { CssBaseline, ThemeProvider as MuiThemeProvider } from "@mui/material";
import { useEffect, useMemo, type ReactNode } from "react";
import { nativeCommand, platformKind } from "../bridge/bridgeClient";
import { writeText } from "./localStore";
import { kPrefsCacheKey, usePref } from "./prefs";
import { appMarkDataUrl, buildTheme, kDefaultAccent, kPalettes, parseHexColour, toMode, type ThemeMode } from "./theme";

function systemPrefersLight(): boolean {
  return typeof window !== "undefined" && window.matchMedia?.("(prefers-color-scheme: light)").matches === true;
}

function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && window.matchMedia?.("(prefers-color-scheme: dark)").matches === true;
}

/** Paints the page background right away, before React draws anything. */
export function paintBootBackground(cachedMode: unknown): void {
  const mode = toMode(cachedMode, systemPrefersLight() ? "light" : "dark");
  document.documentElement.style.background = kPalettes[mode].background;
}

function setPageIcon(): void {
  const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]') ?? document.createElement("link");
  link.rel = "icon";
  link.type = "image/svg+xml";
  link.href = appMarkDataUrl(systemPrefersDark());
  if (!link.parentNode) document.head.appendChild(link);
}

function applyThemeSideEffects(mode: ThemeMode): void {
  const palette = kPalettes[mode];
  document.documentElement.style.background = palette.background;
  document.body.style.background = palette.background;
  if (platformKind() !== "desktop") return;
  const rgb = parseHexColour(palette.paper);
  if (rgb) nativeCommand("set_window_bg", rgb).catch(() => {}); // the window colour is cosmetic
  // The engine keeps the preferences; the start page's boot script, which runs before any module,
  // reads the theme of its first paint from the page's own storage, so the page leaves it there.
  writeText(kPrefsCacheKey, JSON.stringify({ "ui.mode": mode }));
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [storedMode] = usePref<unknown>("ui.mode", systemPrefersLight() ? "light" : "dark");
  const [accent] = usePref<unknown>("ui.accent", kDefaultAccent);
  const mode = toMode(storedMode, systemPrefersLight() ? "light" : "dark");
  const accentColour = typeof accent === "string" ? accent : kDefaultAccent;
  const theme = useMemo(() => buildTheme(mode, accentColour), [mode, accentColour]);
  useEffect(setPageIcon, []);
  useEffect(() => applyThemeSideEffects(mode), [mode]);
  return (
    <MuiThemeProvider theme={theme}>
      <CssBaseline />
      {children}
    </MuiThemeProvider>
  );
}
