// "korvalen:open-item" {id}: a part of the page that draws outside React (a note's text) asks the
// app to open an item's card.
import { appNavigator } from "../../shell/navigation";

let listening = false;

export function listenOpenItem(): void {
  if (listening) return;
  listening = true;
  window.addEventListener("korvalen:open-item", (event) => {
    const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
    if (typeof id === "string" && id) void appNavigator().navigate(`/item/${id}`);
  });
}
