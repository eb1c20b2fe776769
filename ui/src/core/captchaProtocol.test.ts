import { describe, expect, it } from "vitest";
import { captchaFrameUrl, parseCaptchaMessage } from "./captchaProtocol";

const kOrigin = "https://app.example.org";
const frame = { name: "the captcha frame" };

describe("captcha frame messages", () => {
  const cases: Array<[string, { origin: string; source: unknown; data: unknown }, ReturnType<typeof parseCaptchaMessage>]> = [
    ["a token", { origin: kOrigin, source: frame, data: { kv: "captcha", token: "tok" } }, { token: "tok", error: false }],
    ["a height", { origin: kOrigin, source: frame, data: { kv: "captcha", h: 65 } }, { height: 65, error: false }],
    ["an expiry", { origin: kOrigin, source: frame, data: { kv: "captcha", token: null } }, { token: null, error: false }],
    [
      "a non-string token means none",
      { origin: kOrigin, source: frame, data: { kv: "captcha", token: 42 } },
      { token: null, error: false },
    ],
    [
      "an error",
      { origin: kOrigin, source: frame, data: { kv: "captcha", token: null, error: true } },
      { token: null, error: true },
    ],
    ["another origin is ignored", { origin: "https://evil.example", source: frame, data: { kv: "captcha", token: "x" } }, null],
    ["another frame of the same origin is ignored", { origin: kOrigin, source: {}, data: { kv: "captcha", token: "x" } }, null],
    ["no frame yet", { origin: kOrigin, source: null, data: { kv: "captcha", token: "x" } }, null],
    ["other messages are ignored", { origin: kOrigin, source: frame, data: { kv: "other" } }, null],
    ["text messages are ignored", { origin: kOrigin, source: frame, data: "captcha" }, null],
  ];
  it.each(cases)("%s", (_name, event, expected) => {
    const sourceFrame = event.source === null ? null : frame;
    expect(parseCaptchaMessage(event, kOrigin, sourceFrame)).toEqual(expected);
  });

  it("loads the frame from the web origin with the site key and language", () => {
    expect(captchaFrameUrl(kOrigin, "0x4AAA", "es")).toBe("https://app.example.org/captcha?k=0x4AAA&hl=es");
  });
});
