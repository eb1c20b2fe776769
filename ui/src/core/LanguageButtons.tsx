// The EN / RU / ES choice of the sign-in screen in the desktop app; the plain web page has none.
import { Button, ButtonGroup } from "@mui/material";
import { platformKind } from "../bridge/bridgeClient";
import { choosePreSignInLanguage, useLocale } from "../foundation/LocaleProvider";
import type { Language } from "../foundation/language";

const kOrder: Language[] = ["en", "ru", "es"];

export function LanguageButtons() {
  const { lang } = useLocale();
  if (platformKind() !== "desktop") return null;
  return (
    <ButtonGroup size="small" sx={{ alignSelf: "center" }}>
      {kOrder.map((code) => (
        <Button key={code} variant={code === lang ? "contained" : "outlined"} onClick={() => choosePreSignInLanguage(code)}>
          {code.toUpperCase()}
        </Button>
      ))}
    </ButtonGroup>
  );
}
