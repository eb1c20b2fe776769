// The screens of an account that is not open yet: under review, or in its deletion period.
import { Alert, Button, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { AuthLayout } from "./AuthLayout";
import { cancelDeletion, signOut } from "./sessionActions";
import { useAction } from "./useAction";

function LogOutButton() {
  const { t } = useTranslation();
  return (
    <Button color="inherit" onClick={() => void signOut(false).catch(() => {})}>
      {t("nav.logout")}
    </Button>
  );
}

export function ReviewScreen() {
  const { t } = useTranslation();
  return (
    <AuthLayout title={t("pg.moderation.title")}>
      <Typography>{t("pg.moderation.body")}</Typography>
      <LogOutButton />
    </AuthLayout>
  );
}

export function DeletionScreen() {
  const { t } = useTranslation();
  const { busy, error, run } = useAction();
  const restore = () =>
    run(async () => {
      await cancelDeletion();
      window.location.reload();
    });
  return (
    <AuthLayout title={t("pg.account.deletedTitle")}>
      <Typography>{t("pg.account.deletedBody")}</Typography>
      {error && <Alert severity="error">{error}</Alert>}
      <Button variant="contained" disabled={busy} onClick={() => void restore()}>
        {t("pg.account.deletedRestore")}
      </Button>
      <LogOutButton />
    </AuthLayout>
  );
}
