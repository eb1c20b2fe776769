import { describe, expect, it } from "vitest";
import { isAuthReturnLink, withoutAuthParameters } from "./authLink";

describe("email link returns", () => {
  const cases: Array<[string, boolean, string]> = [
    [
      "https://app.example.org/#access_token=a.b.c&refresh_token=r1&expires_at=1790000000&type=recovery",
      true,
      "https://app.example.org/",
    ],
    [
      "https://app.example.org/tasks?lang=es#error=access_denied&error_code=otp_expired&error_description=Link+expired",
      true,
      "https://app.example.org/tasks?lang=es",
    ],
    ["https://app.example.org/?access_token=x&refresh_token=y&keep=1", true, "https://app.example.org/?keep=1"],
    ["https://app.example.org/tasks?type=recovery", false, ""],
    ["https://app.example.org/notes#section", false, ""],
  ];
  it.each(cases)("%s", (href, isReturn, cleaned) => {
    expect(isAuthReturnLink(href)).toBe(isReturn);
    if (isReturn) expect(withoutAuthParameters(href)).toBe(cleaned);
  });
});
