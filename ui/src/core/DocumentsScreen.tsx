// The documents the user still has to accept: terms first, each with its version and, for an
// update, what changed in the interface language (else English).
import { Alert, Button, Checkbox, FormControlLabel, Link, Stack, Typography } from "@mui/material";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { LegalNeed } from "../bridge/engineApi";
import { useLocale } from "../foundation/LocaleProvider";
import { AuthLayout } from "./AuthLayout";
import { legalDocumentUrl } from "./legalLinks";
import { changeText, orderDocuments } from "./documentsOrder";
import { acceptDocuments } from "./sessionActions";
import { useAction } from "./useAction";
import { tk } from "../foundation/i18n/textKey";

export function DocumentsScreen({ needed }: { needed: LegalNeed[] }) {
  const { t } = useTranslation();
  const { lang, fmtDate } = useLocale();
  const [agreed, setAgreed] = useState(false);
  const { busy, error, run } = useAction();
  const first = needed.some((d) => d.first);
  return (
    <AuthLayout title={t(first ? tk("pg.legal.titleFirst") : tk("pg.legal.titleUpdated"))}>
      <Typography>{t(first ? tk("pg.legal.introFirst") : tk("pg.legal.introUpdated"))}</Typography>
      {orderDocuments(needed).map((doc) => (
        <Stack key={doc.kind} spacing={0.5}>
          <Link href={legalDocumentUrl(doc.kind, lang)} target="_blank" rel="noopener noreferrer">
            {t(doc.kind === "terms" ? tk("pg.legal.terms") : tk("pg.legal.privacy"))}
          </Link>
          <Typography variant="body2" color="text.secondary">
            {t("pg.legal.version", { date: fmtDate(doc.version, { dateStyle: "medium", timeZone: "UTC" }) })}
          </Typography>
          {changeText(doc, lang) && <Typography variant="body2">{changeText(doc, lang)}</Typography>}
        </Stack>
      ))}
      <FormControlLabel
        control={<Checkbox checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />}
        label={t("pg.legal.agree")}
      />
      {error && <Alert severity="error">{error}</Alert>}
      <Button variant="contained" disabled={!agreed || busy} onClick={() => void run(acceptDocuments)}>
        {t("pg.legal.accept")}
      </Button>
    </AuthLayout>
  );
}
