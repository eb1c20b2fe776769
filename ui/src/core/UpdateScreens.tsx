// The blocking "update required" screen and the dismissible banner for a newer version.
import { Alert, Button, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocale } from "../foundation/LocaleProvider";
import { AuthLayout } from "./AuthLayout";
import { downloadPage } from "./downloadLink";
import { openExternal } from "./openExternal";

export function UpdateRequiredScreen({ version }: { version: string }) {
  const { t } = useTranslation();
  const { lang } = useLocale();
  return (
    <AuthLayout title={t("misc.update.requiredTitle")}>
      <Typography>{t("misc.update.requiredBody", { version })}</Typography>
      <Button variant="contained" onClick={() => openExternal(downloadPage(lang))}>
        {t("misc.update.download")}
      </Button>
    </AuthLayout>
  );
}

export function UpdateBanner({ latest }: { latest: string }) {
  const { t } = useTranslation();
  const { lang } = useLocale();
  const [dismissed, setDismissed] = useState(false);
  if (dismissed) return null;
  return (
    <Alert
      severity="info"
      action={
        <>
          <Button color="inherit" size="small" onClick={() => openExternal(downloadPage(lang))}>
            {t("misc.update.download")}
          </Button>
          <Button color="inherit" size="small" onClick={() => setDismissed(true)}>
            {t("misc.update.later")}
          </Button>
        </>
      }
    >
      {t("misc.update.available", { version: latest })}
    </Alert>
  );
}
