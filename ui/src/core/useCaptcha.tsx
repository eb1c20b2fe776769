// The captcha of the sign-in, sign-up and recovery forms: an embedded frame from the app's web
// origin (our page loads no third-party script), a 15 s watchdog, and a retry that builds a fresh
// widget. Without a configured site key there is no captcha and the forms send no token.
import { Alert, Box, Button } from "@mui/material";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { kCaptchaSiteKey, kWebOrigin } from "../config";
import { useLocale } from "../foundation/LocaleProvider";
import { captchaFrameUrl, kCaptchaResetMessage, kCaptchaWatchdogMs, parseCaptchaMessage } from "./captchaProtocol";

export interface Captcha {
  token: string | null;
  /** True when the form may be sent: no captcha, a token, or a captcha that failed (the server decides). */
  satisfied: boolean;
  element: ReactNode;
  /** Clears the token and asks the widget for a new one; called after every attempt. */
  reset(): void;
}

export function useCaptcha(): Captcha {
  const { t } = useTranslation();
  const { lang } = useLocale();
  const enabled = kCaptchaSiteKey !== "" && kWebOrigin !== "";
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [generation, setGeneration] = useState(0);
  const [token, setToken] = useState<string | null>(null);
  const [alive, setAlive] = useState(false);
  const [stuck, setStuck] = useState(false);
  const [height, setHeight] = useState(0);

  useEffect(() => {
    if (!enabled) return;
    // Whether this widget has said anything yet, read by its own watchdog.
    const aliveRef = { current: false };
    setAlive(false);
    setStuck(false);
    const watchdog = window.setTimeout(() => {
      if (!aliveRef.current) setStuck(true);
    }, kCaptchaWatchdogMs);
    const onMessage = (event: MessageEvent) => {
      const message = parseCaptchaMessage(event, kWebOrigin, frameRef.current?.contentWindow);
      if (!message) return;
      aliveRef.current = true;
      setAlive(true);
      if (message.token !== undefined) setToken(message.token);
      if (message.height !== undefined) setHeight(message.height);
      if (message.error) setStuck(true);
    };
    window.addEventListener("message", onMessage);
    return () => {
      window.clearTimeout(watchdog);
      window.removeEventListener("message", onMessage);
    };
  }, [enabled, generation]);

  const reset = useCallback(() => {
    setToken(null);
    frameRef.current?.contentWindow?.postMessage(kCaptchaResetMessage, kWebOrigin);
  }, []);

  if (!enabled) return { token: null, satisfied: true, element: null, reset: () => {} };
  const element = (
    <Box>
      <Box
        component="iframe"
        key={generation}
        ref={frameRef}
        title="captcha"
        src={captchaFrameUrl(kWebOrigin, kCaptchaSiteKey, lang)}
        sx={{ border: 0, width: "100%", height: alive ? height : 0, display: "block" }}
      />
      {stuck && (
        <Alert
          severity="warning"
          action={
            <Button color="inherit" size="small" onClick={() => setGeneration((g) => g + 1)}>
              {t("pg.login.captchaRetry")}
            </Button>
          }
        >
          {t("pg.login.captchaStuck")}
        </Alert>
      )}
    </Box>
  );
  return { token, satisfied: token !== null || stuck, element, reset };
}
