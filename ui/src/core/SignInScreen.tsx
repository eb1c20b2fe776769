// The signed-out screen: sign-in, sign-up, password recovery and the "Account created" notice.
import { Alert, Button, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../foundation/errorText";
import { AuthLayout } from "./AuthLayout";
import { authLinkError } from "./authLink";
import { useObservable } from "./sessionStore";
import { LanguageButtons } from "./LanguageButtons";
import { ResetForm } from "./ResetForm";
import { SignInForm } from "./SignInForm";
import { SignUpForm } from "./SignUpForm";
import { tk } from "../foundation/i18n/textKey";

type Mode = { kind: "signIn" } | { kind: "signUp" } | { kind: "reset" } | { kind: "registered"; email: string };

const kTitles: Record<Mode["kind"], string> = {
  signIn: tk("pg.login.title"),
  signUp: tk("pg.login.signUpTitle"),
  reset: tk("pg.login.resetTitle"),
  registered: tk("pg.login.registeredTitle"),
};

export function SignInScreen() {
  const { t } = useTranslation();
  const [mode, setMode] = useState<Mode>({ kind: "signIn" });
  const linkError = useObservable(authLinkError);
  const toSignIn = () => setMode({ kind: "signIn" });
  return (
    <AuthLayout title={t(kTitles[mode.kind])} footer={<LanguageButtons />}>
      {linkError !== null && <Alert severity="error">{errorText(linkError, t)}</Alert>}
      {mode.kind === "signIn" && (
        <SignInForm onSignUp={() => setMode({ kind: "signUp" })} onReset={() => setMode({ kind: "reset" })} />
      )}
      {mode.kind === "signUp" && (
        <SignUpForm onRegistered={(email) => setMode({ kind: "registered", email })} onBack={toSignIn} />
      )}
      {mode.kind === "reset" && <ResetForm onBack={toSignIn} />}
      {mode.kind === "registered" && (
        <>
          <Typography>{t("pg.login.registeredMail", { email: mode.email })}</Typography>
          <Typography variant="body2" color="text.secondary">
            {t("pg.login.registeredOpen")}
          </Typography>
          <Button variant="contained" onClick={toSignIn}>
            {t("pg.login.registeredGoLogin")}
          </Button>
        </>
      )}
    </AuthLayout>
  );
}
