// The user's commands in one registry: menus, buttons and shortcuts all read them from here.
import { signOut } from "../core/sessionActions";
import { currentPage, type Page } from "./navigation";
import { tk } from "../foundation/i18n/textKey";

export interface CommandContext {
  page: Page;
}

export interface Command {
  id: string;
  /** Text key of the label. */
  label: string;
  allowed(ctx: CommandContext): boolean;
  perform(ctx: CommandContext): Promise<void> | void;
}

export const kCommands: readonly Command[] = [
  {
    id: "openSettings",
    label: tk("nav.settings"),
    allowed: (ctx) => ctx.page !== "settings",
    perform: () => currentPage.set("settings"),
  },
  {
    id: "signOut",
    label: tk("nav.logout"),
    allowed: () => true,
    perform: async () => {
      await signOut(false);
      currentPage.set("home");
    },
  },
];

export function allowedCommands(ctx: CommandContext): Command[] {
  return kCommands.filter((c) => c.allowed(ctx));
}
