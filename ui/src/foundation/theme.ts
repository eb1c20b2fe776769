// The interface theme: two fixed palettes, the accent as primary colour, radius 6, Inter at 12 px,
// a flat app bar with a one-pixel divider; plus the colours the host window and the page use.
import { createTheme, type Theme } from "@mui/material/styles";

export type ThemeMode = "light" | "dark";

export interface Palette {
  background: string;
  paper: string;
  appBar: string;
  textPrimary: string;
  textSecondary: string;
  divider: string;
}

export const kPalettes: Record<ThemeMode, Palette> = {
  light: {
    background: "#f7f9fc",
    paper: "#ffffff",
    appBar: "#ffffff",
    textPrimary: "#1f2733",
    textSecondary: "#6b7688",
    divider: "#d3d8e1",
  },
  dark: {
    background: "#0f151c",
    paper: "#1a212b",
    appBar: "#1a212b",
    textPrimary: "#e6eaf0",
    textSecondary: "#94a3b8",
    divider: "#3b4552",
  },
};

export const kDefaultAccent = "#4f46e5";
export const kFontFamily = "Inter, Roboto, system-ui, -apple-system, sans-serif";

/** The mode a stored value names; anything but "light" or "dark" falls back to `fallback`. */
export function toMode(value: unknown, fallback: ThemeMode): ThemeMode {
  return value === "light" || value === "dark" ? value : fallback;
}

/** Red, green and blue of a "#rrggbb" colour; null when it is not six hexadecimal digits. */
export function parseHexColour(colour: string): { r: number; g: number; b: number } | null {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(colour);
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return { r: (n >> 16) & 0xff, g: (n >> 8) & 0xff, b: n & 0xff };
}

export function buildTheme(mode: ThemeMode, accent: string): Theme {
  const p = kPalettes[mode];
  const primary = parseHexColour(accent) ? accent : kDefaultAccent;
  return createTheme({
    palette: {
      mode,
      primary: { main: primary },
      background: { default: p.background, paper: p.paper },
      text: { primary: p.textPrimary, secondary: p.textSecondary },
      divider: p.divider,
    },
    shape: { borderRadius: 6 },
    typography: { fontFamily: kFontFamily, fontSize: 12 },
    components: {
      MuiAppBar: {
        defaultProps: { elevation: 0, color: "inherit" },
        styleOverrides: {
          root: { backgroundColor: p.appBar, borderBottom: `1px solid ${p.divider}`, boxShadow: "none" },
        },
      },
    },
  });
}

/**
 * The application mark as an SVG data URL: two circular arrows in #4f46e5 around a monogram
 * stroked #22272e, or white when the system uses a dark colour scheme.
 */
export function appMarkDataUrl(systemDark: boolean): string {
  const mono = systemDark ? "#ffffff" : "#22272e";
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="-216.5 -216.5 1457 1457">` +
    `<g fill="none" stroke="#4f46e5" stroke-width="30" stroke-linecap="round">` +
    `<path d="M152 512a360 360 0 0 1 540-312"/><path d="M872 512a360 360 0 0 1-540 312"/></g>` +
    `<path fill="#4f46e5" d="M692 150l60 80-100 10z M332 874l-60-80 100-10z"/>` +
    `<g fill="none" stroke="${mono}" stroke-width="30" stroke-linecap="round" stroke-linejoin="round">` +
    `<polyline points="362,352 362,672 512,512 362,352"/><polyline points="662,352 512,512 662,672"/></g></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}
