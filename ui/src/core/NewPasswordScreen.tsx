// After a recovery link: the new password, under the same rules as at sign-up.
import { Alert, Button, Stack, TextField } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { AuthLayout } from "./AuthLayout";
import { passwordMessage } from "./credentialRules";
import { updatePassword } from "./sessionActions";
import { useAction } from "./useAction";

export function NewPasswordScreen() {
  const { t } = useTranslation();
  const [password, setPassword] = useState("");
  const { busy, error, run } = useAction();
  const problem = password ? passwordMessage(password, t) : null;
  return (
    <AuthLayout title={t("pg.reset.title")}>
      <Stack spacing={2} component="form" onSubmit={(e) => (e.preventDefault(), void run(() => updatePassword(password)))}>
        <TextField
          label={t("pg.login.password")}
          type="password"
          autoComplete="new-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          error={problem !== null}
          helperText={problem ?? " "}
        />
        {error && <Alert severity="error">{error}</Alert>}
        <Button type="submit" variant="contained" disabled={busy || !password || problem !== null}>
          {t("pg.reset.save")}
        </Button>
      </Stack>
    </AuthLayout>
  );
}
