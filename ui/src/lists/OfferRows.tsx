// The offers of access waiting above a section's items: what is offered, Decline and Accept.
// Answering sends the call, then the summary is read again and the copy refreshed, so the offer
// goes and an accepted item comes in; a failed call keeps the offer and says why.
import { Box, Button, Link, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import { engineCall } from "../bridge/bridgeClient";
import type { SummaryOffer } from "../bridge/engineApi";
import { useAction } from "../core/useAction";
import { appNavigator } from "../shell/navigation";
import { syncStore, useSyncView } from "../sync/syncStore";
import { offerLine, offerName, sectionOffers } from "./offers";

type Answer = "accept" | "decline";

async function answerOffer(offer: SummaryOffer, answer: Answer): Promise<void> {
  if (answer === "accept")
    await engineCall("items.call", { fn: "accept_offer", args: { p_scope: offer.itemId, p_level: offer.level } });
  else await engineCall("items.call", { fn: "decline_offer", args: { p_scope: offer.itemId } });
  // The answer counts once the call succeeded; bringing the copy up to date may fail on its own.
  engineCall("sync.requestRefresh", {}).catch((e: unknown) => console.warn("[offers] обновление копии не удалось", e));
  await syncStore.readSummary().catch((e: unknown) => console.warn("[offers] не удалось прочитать сводку", e));
}

function OfferRow({ offer }: { offer: SummaryOffer }) {
  const { t } = useTranslation();
  const { busy, error, run } = useAction();
  const line = offerLine(offer);
  const values = { ...line.values, ...Object.fromEntries(Object.entries(line.valueKeys).map(([k, key]) => [k, t(key)])) };

  const answer = (choice: Answer) => run(() => answerOffer(offer, choice));

  return (
    <Box role="listitem" data-offer-id={offer.itemId} sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 0.5 }}>
      <Box sx={{ flexGrow: 1, minWidth: 0 }}>
        <Link
          component="button"
          variant="body2"
          underline="hover"
          onClick={() => void appNavigator().navigate(`/preview/${encodeURIComponent(offer.itemId)}`)}
        >
          {offerName(offer) ?? t("misc.noTitle")}
        </Link>
        <Typography variant="body2" color="text.secondary">
          {t(line.key, values)}
        </Typography>
        {error && (
          <Typography variant="body2" color="error" role="alert">
            {error}
          </Typography>
        )}
      </Box>
      <Button size="small" disabled={busy} onClick={() => void answer("decline")}>
        {t("ui.pending.decline")}
      </Button>
      <Button size="small" variant="contained" disabled={busy} onClick={() => void answer("accept")}>
        {t("ui.pending.accept")}
      </Button>
    </Box>
  );
}

/** The offers of `types` that are not hidden; nothing when there are none. */
export function OfferRows({ types }: { types: readonly string[] }) {
  const { t } = useTranslation();
  const { summary } = useSyncView();
  const offers = sectionOffers(summary?.offers, types);
  if (offers.length === 0) return null;
  return (
    <Box role="list" aria-label={t("ui.pending.offers")} sx={{ mb: 1, borderBottom: 1, borderColor: "divider" }}>
      {offers.map((offer) => (
        <OfferRow key={offer.itemId} offer={offer} />
      ))}
    </Box>
  );
}
