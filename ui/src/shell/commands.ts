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

/**
 * The commands on one item that menus and buttons of rows and cards share (complete a task, its
 * missed times, ...): name -> [what the caller knows, the answer]. A type module adds its own by
 * declaration merging and registers them with registerItemCommand.
 */
export interface ItemCommands {}

export type ItemCommandName = keyof ItemCommands;
type ItemCommandArgs<N extends ItemCommandName> = ItemCommands[N] extends [infer A, unknown] ? A : never;
type ItemCommandAnswer<N extends ItemCommandName> = ItemCommands[N] extends [unknown, infer R] ? R : never;

export interface ItemCommand<N extends ItemCommandName> {
  id: N;
  perform(args: ItemCommandArgs<N>): Promise<ItemCommandAnswer<N>>;
}

const itemCommands = new Map<string, ItemCommand<ItemCommandName>>();

/** Registers an item command; registering a name twice is a programming error. */
export function registerItemCommand<N extends ItemCommandName>(command: ItemCommand<N>): void {
  if (itemCommands.has(command.id)) throw new Error(`command ${command.id} is registered twice`);
  itemCommands.set(command.id, command as unknown as ItemCommand<ItemCommandName>);
}

/** Runs a registered item command and answers what it answers. */
export function runItemCommand<N extends ItemCommandName>(id: N, args: ItemCommandArgs<N>): Promise<ItemCommandAnswer<N>> {
  const command = itemCommands.get(id) as ItemCommand<N> | undefined;
  if (!command) return Promise.reject(new Error(`command ${id} is not registered`));
  return command.perform(args);
}
