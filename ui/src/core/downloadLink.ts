// The product site's download page in the interface language.
import { kDownloadBase } from "../config";
import { supportedOrEnglish } from "../foundation/language";

export function downloadPage(lang: string, base = kDownloadBase): string {
  return `${base.replace(/\/+$/, "")}/${supportedOrEnglish(lang)}/download`;
}
