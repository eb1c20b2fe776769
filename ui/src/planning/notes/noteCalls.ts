// The Backend procedures a note is created and saved with, through the engine's `items.call`.
import { engineCall } from "../../bridge/bridgeClient";

const call = <T>(fn: string, args: Record<string, unknown>) => engineCall("items.call", { fn, args }) as Promise<T>;

export const noteCalls = {
  /** Answers the new note's id. */
  create: (title: string, body: string) => call<string>("create_item", { p_type: "note", p_title: title, p_body: body }),
  /** Answers the new version. */
  update: (id: string, version: number, title: string, body: string) =>
    call<number>("update_item", { p_id: id, p_expected_version: version, p_title: title, p_body: body }),
};
