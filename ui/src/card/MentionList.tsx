// The messages that mention the item: text, author, time and the conversation they are in; a row
// opens that conversation's item.
import { List, ListItemButton, ListItemText, Typography } from "@mui/material";
import { useTranslation } from "react-i18next";
import type { CardMention } from "../bridge/engineApi";
import { useLocale } from "../foundation/LocaleProvider";

export function MentionList({ mentions, onOpen }: { mentions: readonly CardMention[]; onOpen(path: string): void }) {
  const { t } = useTranslation();
  const { fmtDateTime } = useLocale();
  return (
    <section>
      <Typography variant="subtitle1">{t("pg.entity.mentions")}</Typography>
      <List dense>
        {mentions.map((m, i) => {
          const anchor = m.anchor_title || (m.anchor_type ? t(`misc.typeName.${m.anchor_type}`) : "—");
          const secondary = [m.author, m.at ? fmtDateTime(m.at) : null, t("pg.entity.inAnchor", { name: anchor })]
            .filter(Boolean)
            .join(" · ");
          return (
            <ListItemButton key={m.id ?? i} disabled={!m.anchor_id} onClick={() => m.anchor_id && onOpen(`/item/${m.anchor_id}`)}>
              <ListItemText primary={m.text || t("pg.entity.noText")} secondary={secondary} />
            </ListItemButton>
          );
        })}
      </List>
    </section>
  );
}
