// The hidden page's "Hidden invitations": offers of access the user has hidden, each with Unhide,
// which brings it back above its section's items. They come from the session summary (the copy's
// session block, or the Backend's in direct mode), so an unhide queued offline shows at once.
import { Box, Button, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { SummaryOffer } from "../bridge/engineApi";
import { useAction } from "../core/useAction";
import { offerName } from "../lists/offers";
import { titleMatches } from "../lists/titleFilter";
import { syncStore, useSyncView } from "../sync/syncStore";

/** The hidden offers whose name matches the page's title filter. */
export const hiddenInvites = (offers: readonly SummaryOffer[] | undefined, filter: string): SummaryOffer[] =>
  (offers ?? []).filter((offer) => offer.hidden && titleMatches(offerName(offer), filter));

function InviteRow({ offer }: { offer: SummaryOffer }) {
  const { t } = useTranslation();
  const { busy, error, run } = useAction();

  const unhide = () =>
    run(async () => {
      await engineCall("items.call", { fn: "hide_offer", args: { p_scope: offer.itemId, p_hidden: false } });
      await syncStore.readSummary().catch((e: unknown) => console.warn("[offers] не удалось прочитать сводку", e));
    });

  return (
    <Box role="listitem" data-offer-id={offer.itemId} sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 0.5 }}>
      <Box sx={{ flexGrow: 1, minWidth: 0 }}>
        <Typography noWrap>{offerName(offer) ?? t("misc.noTitle")}</Typography>
        <Typography variant="body2" color="text.secondary">
          {t("pg.hidden.invite", { name: offer.fromName?.trim() || "—" })}
        </Typography>
        {error && (
          <Typography variant="body2" color="error" role="alert">
            {error}
          </Typography>
        )}
      </Box>
      <Button size="small" disabled={busy} onClick={() => void unhide()}>
        {t("pg.hidden.unhide")}
      </Button>
    </Box>
  );
}

/** The heading and the rows; nothing when no invitation is hidden (or none matches the filter). */
export function HiddenInvites({ filter }: { filter: string }) {
  const { t } = useTranslation();
  const { summary } = useSyncView();
  const invites = hiddenInvites(summary?.offers, filter);
  if (invites.length === 0) return null;
  return (
    <Box component="section" aria-label={t("pg.hidden.hiddenInvites")} sx={{ mb: 2 }}>
      <Typography variant="h6" component="h2">
        {t("pg.hidden.hiddenInvites")}
      </Typography>
      <Box role="list">
        {invites.map((offer) => (
          <InviteRow key={offer.itemId} offer={offer} />
        ))}
      </Box>
    </Box>
  );
}
