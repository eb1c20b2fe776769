// Sign-up: email, login name and password with their rules, the documents tick and the name check.
import { Alert, Button, Checkbox, FormControlLabel, Link, Stack, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocale } from "../foundation/LocaleProvider";
import { supportedOrEnglish } from "../foundation/language";
import { nameProblem, passwordMessage } from "./credentialRules";
import { legalDocumentUrl } from "./legalLinks";
import { signUp } from "./sessionActions";
import { useAction } from "./useAction";
import { useCaptcha } from "./useCaptcha";

export function SignUpForm({ onRegistered, onBack }: { onRegistered(email: string): void; onBack(): void }) {
  const { t } = useTranslation();
  const { lang } = useLocale();
  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [agreed, setAgreed] = useState(false);
  const captcha = useCaptcha();
  const { busy, error, run } = useAction();
  const nameKey = name ? nameProblem(name) : null;
  const pwText = password ? passwordMessage(password, t) : null;
  const ready = email.trim() && password && name && !nameKey && !pwText && agreed && captcha.satisfied;

  const submit = async () => {
    const done = await run(() => signUp({ email, password, name, lang: supportedOrEnglish(lang), captchaToken: captcha.token }));
    captcha.reset();
    if (done) onRegistered(email.trim());
  };

  const doc = (kind: "terms" | "privacy", key: string) => (
    <Link href={legalDocumentUrl(kind, lang)} target="_blank" rel="noopener noreferrer">
      {t(key)}
    </Link>
  );
  return (
    <Stack spacing={2} component="form" onSubmit={(e) => (e.preventDefault(), void submit())}>
      <TextField
        label={t("pg.login.email")}
        type="email"
        autoComplete="username"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      <TextField
        label={t("pg.login.name")}
        autoComplete="nickname"
        value={name}
        onChange={(e) => setName(e.target.value)}
        error={nameKey !== null}
        helperText={nameKey ? t(nameKey) : t("profile.loginCharset")}
      />
      <TextField
        label={t("pg.login.password")}
        type="password"
        autoComplete="new-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        error={pwText !== null}
        helperText={pwText ?? " "}
      />
      <FormControlLabel
        control={<Checkbox checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />}
        label={
          <Typography variant="body2">
            {t("pg.legal.signupAgree")} {doc("terms", "pg.legal.termsAcc")} {t("pg.legal.and")}{" "}
            {doc("privacy", "pg.legal.privacyAcc")}
          </Typography>
        }
      />
      {captcha.element}
      {error && <Alert severity="error">{error}</Alert>}
      <Button type="submit" variant="contained" disabled={busy || !ready}>
        {t("pg.login.signUp")}
      </Button>
      <Link component="button" type="button" onClick={onBack}>
        {t("pg.login.toSignIn")}
      </Link>
    </Stack>
  );
}
