// The authenticator codes the end-to-end tests type must be the ones RFC 6238 prescribes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { base32Decode, totpCode } from "./totp.mjs";

test("codes match the RFC 6238 SHA-1 reference values", () => {
  // The reference secret is the ASCII text "12345678901234567890".
  const secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  assert.equal(base32Decode(secret).toString(), "12345678901234567890");
  const table = [
    [59, "287082"],
    [1111111109, "081804"],
    [1234567890, "005924"],
    [2000000000, "279037"],
  ];
  for (const [time, code] of table) assert.equal(totpCode(secret, time), code, `at ${time}`);
});
