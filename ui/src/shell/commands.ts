// The user's commands in one registry: menus, buttons and shortcuts all read them from here.
import { signOut } from "../core/sessionActions";
import { refreshCommand } from "../sync/refreshCommand";
import { appNavigator } from "./navigation";
import { tk } from "../foundation/i18n/textKey";

export interface CommandContext {
  /** The path of the page on screen. */
  path: string;
}

export interface Command {
  id: string;
  /** Text key of the label. */
  label: string;
  allowed(ctx: CommandContext): boolean;
  perform(ctx: CommandContext): Promise<void> | void;
}

export const kCommands: readonly Command[] = [
  refreshCommand,
  {
    id: "openSettings",
    label: tk("nav.settings"),
    allowed: (ctx) => ctx.path !== "/settings",
    perform: () => void appNavigator().navigate("/settings"),
  },
  {
    id: "signOut",
    label: tk("nav.logout"),
    allowed: () => true,
    perform: async () => {
      await signOut(false);
      // The next user starts at home (or on their own last route), not on this user's page.
      appNavigator().redirect("/");
    },
  },
];

export function allowedCommands(ctx: CommandContext): Command[] {
  return kCommands.filter((c) => c.allowed(ctx));
}
