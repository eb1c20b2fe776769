// Where the terms of use and the privacy policy are read, on the app's web deployment.
import { kWebOrigin } from "../config";

export function legalDocumentUrl(kind: "terms" | "privacy", lang: string, origin = kWebOrigin): string | undefined {
  return origin ? `${origin.replace(/\/+$/, "")}/${lang}/${kind}` : undefined;
}
