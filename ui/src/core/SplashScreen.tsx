// Shown while the start gate waits for the session, the status or the preferences. It draws the
// same turning mark as the start page's boot splash, so the hand-over is seamless.
import { Box, keyframes } from "@mui/material";
import { useTranslation } from "react-i18next";

const spin = keyframes`to { transform: rotate(360deg); }`;
const kViewBox = "-216.5 -216.5 1457 1457";
const layer = { position: "absolute", width: "var(--boot-size, 135px)", height: "var(--boot-size, 135px)" } as const;

export function SplashScreen() {
  const { t } = useTranslation();
  return (
    <Box
      role="progressbar"
      aria-label={t("pg.splash.label")}
      sx={{ position: "fixed", inset: 0, display: "flex", alignItems: "center", justifyContent: "center" }}
    >
      <Box
        component="svg"
        viewBox={kViewBox}
        sx={{
          ...layer,
          animation: `${spin} 1.15s linear infinite`,
          "@media (prefers-reduced-motion: reduce)": { animation: "none", opacity: 0.7 },
        }}
      >
        <g fill="none" stroke="#4f46e5" strokeWidth="30" strokeLinecap="round">
          <path d="M152 512a360 360 0 0 1 540-312" />
          <path d="M872 512a360 360 0 0 1-540 312" />
        </g>
        <path fill="#4f46e5" d="M692 150l60 80-100 10z M332 874l-60-80 100-10z" />
      </Box>
      <Box component="svg" viewBox={kViewBox} sx={{ ...layer, stroke: "var(--boot-mono, #22272e)" }}>
        <g fill="none" strokeWidth="30" strokeLinecap="round" strokeLinejoin="round">
          <polyline points="362,352 362,672 512,512 362,352" />
          <polyline points="662,352 512,512 662,672" />
        </g>
      </Box>
    </Box>
  );
}
