/*
 * Derives the server's keys and does the cryptography of sign-in: signed tokens, password hashes,
 * sealed secrets and TOTP codes. One master key on disk yields two subkeys, so tokens and sealed
 * secrets do not share a key. Sealing and opening need the same key. For TOTP, time becomes a
 * step, the step becomes six digits, and matching tries the steps around now. Tokens and sealed
 * texts that fail their checks come back as an error status or no value.
 */
#include "korvalen/server/auth/crypto.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "korvalen/model/text.h"
#include "korvalen/server/base/encoding.h"

namespace korvalen::server {
namespace {

constexpr size_t kKeyFileBytes = 32;
// libsodium has to be initialised before use; a static initialiser does it without a call from the
// users of this code.
const int kSodiumReady = sodium_init();

// A libsodium context is eight bytes, so the reference to nine chars makes the compiler reject a
// literal of another length. The master is passed as a bare pointer and must hold 32 bytes, which
// the loader checks first.
std::string Derive(const std::string& master, uint64_t id, const char (&context)[9]) {
  std::string out(32, '\0');
  crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(out.data()), out.size(), id, context,
                             reinterpret_cast<const unsigned char*>(master.data()));
  return out;
}

}  // namespace

// Creates the key file if there is none, then reads it back either way, so a new file passes the
// same mode and length checks as an old one. Losing the file changes both subkeys: tokens already
// issued and secrets already sealed stop working.
Result<ServerKeys> LoadOrCreateServerKeys(const std::filesystem::path& dir, Random& random) {
  namespace fs = std::filesystem;
  const fs::path file = dir / "server.key";
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    // Written under a temporary name and renamed, so a crash midway does not leave a partial
    // server.key that later starts would reject as damaged.
    const fs::path tmp = dir / "server.key.tmp";
    const std::string key = random.Bytes(kKeyFileBytes);
    // The umask belongs to the whole process, so it is put back right after fopen. It closes the
    // file to others from its creation on, not just from the chmod below.
    const mode_t old = umask(077);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    umask(old);
    if (!f) return Status("KEY_FILE", "cannot create " + file.string());
    // fsync comes before the rename so that the final name does not reach the disk ahead of the
    // bytes.
    const bool written = std::fwrite(key.data(), 1, key.size(), f) == key.size() &&
                         std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    std::fclose(f);
    if (!written || chmod(tmp.c_str(), 0600) != 0) {
      fs::remove(tmp, ec);
      return Status("KEY_FILE", "cannot write " + file.string());
    }
    fs::rename(tmp, file, ec);
    if (ec) return Status("KEY_FILE", "cannot write " + file.string());
  }
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return Status("KEY_FILE", "cannot read " + file.string());
  // Any group or other bit fails: 0640 & 077 leaves 040, while 0600 leaves 0.
  if ((st.st_mode & 077) != 0) {
    return Status("KEY_FILE", file.string() + " is readable by others; make it mode 0600");
  }
  std::ifstream in(file, std::ios::binary);
  std::string master((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (master.size() != kKeyFileBytes) return Status("KEY_FILE", file.string() + " is damaged");
  return ServerKeys{Derive(master, 1, "korvtokn"), Derive(master, 2, "korvseal")};
}

std::string SignJwt(const nlohmann::json& claims, std::string_view key) {
  const std::string signing_input =
      Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." + Base64UrlEncode(claims.dump());
  return signing_input + "." + Base64UrlEncode(HmacSha256(key, signing_input));
}

Result<nlohmann::json> VerifyJwt(std::string_view token, std::string_view key, TimePoint now) {
  // With no dot at all, b takes npos from a, so one test covers too few parts; the last find
  // rejects a third dot.
  const size_t a = token.find('.');
  const size_t b = a == std::string_view::npos ? a : token.find('.', a + 1);
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) {
    return Status("BAD_JWT");
  }
  const auto header = Base64UrlDecode(token.substr(0, a));
  const auto payload = Base64UrlDecode(token.substr(a + 1, b - a - 1));
  const auto signature = Base64UrlDecode(token.substr(b + 1));
  if (!header || !payload || !signature) return Status("BAD_JWT");
  // The signature is checked over the text as received, before any JSON is parsed. The comparison
  // takes constant time so that its duration does not tell how much of a guess was right.
  if (!ConstantTimeEquals(*signature, HmacSha256(key, token.substr(0, b))))
    return Status("BAD_JWT");
  const auto h = nlohmann::json::parse(*header, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return Status("BAD_JWT");
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) {
    return Status("BAD_JWT");
  }
  const int64_t now_s =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The exp second itself is too late: with exp 1000 a token holds at 999 and has expired at 1000.
  if (claims["exp"].get<int64_t>() <= now_s) return Status("JWT_EXPIRED");
  return claims;
}

// The salt and cost settings are part of the returned string, so VerifyPassword needs nothing else
// and two calls give different strings.
std::string HashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::bad_alloc();  // the only failure: not enough memory
  }
  return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Returns the failed rules in a fixed order, empty if the password is good. Letters count as lower
// or upper in ASCII only, so Cyrillic ones add to the length but meet neither letter rule.
std::vector<std::string> PasswordProblems(std::string_view password) {
  static constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{};':|<>?,./~\"`\\";
  bool lower = false, upper = false, digit = false, symbol = false;
  for (char c : password) {
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
    digit |= c >= '0' && c <= '9';
    symbol |= kSymbols.find(c) != std::string_view::npos;
  }
  std::vector<std::string> reasons;
  // Characters, not bytes: a password of 8 Cyrillic letters has 8 characters.
  if (model::Utf16Length(password).value_or(password.size()) < 8) reasons.push_back("length");
  if (!lower) reasons.push_back("lower");
  if (!upper) reasons.push_back("upper");
  if (!digit) reasons.push_back("digit");
  if (!symbol) reasons.push_back("symbol");
  return reasons;
}

// The layout is nonce, tag, ciphertext: a 20-byte secret gives 24 + 16 + 20 = 60 bytes, or 80
// characters. The nonce must be new on each call, as reusing one under the same key breaks the
// encryption.
std::string SealSecret(std::string_view key, std::string_view plain, Random& random) {
  std::string out = random.Bytes(crypto_secretbox_NONCEBYTES);
  out.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  auto* buf = reinterpret_cast<unsigned char*>(out.data());
  crypto_secretbox_easy(buf + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), buf,
                        reinterpret_cast<const unsigned char*>(key.data()));
  return Base64UrlEncode(out);
}

std::optional<std::string> OpenSecret(std::string_view key, std::string_view sealed) {
  const auto raw = Base64UrlDecode(sealed);
  // Also keeps the size subtraction below from wrapping round.
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const auto* buf = reinterpret_cast<const unsigned char*>(raw->data());
  std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 buf + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, buf,
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return std::nullopt;
  }
  return plain;
}

std::string TotpCode(std::string_view secret, int64_t step) {
  std::string counter(8, '\0');
  // Fills the counter from its last byte, giving big-endian order: step 1 becomes seven zero bytes
  // and 01.
  for (int i = 7; i >= 0; --i, step >>= 8) counter[i] = static_cast<char>(step & 0xff);
  const std::string mac = HmacSha1(secret, counter);
  // Ranges from 0 to 15, so the four bytes read end at index 18 at most, inside the 20-byte MAC.
  const int offset = mac[19] & 0x0f;
  // Masking with 0x7f leaves 31 bits; the casts through uint8_t stop a negative char from
  // spreading ones into the higher bytes.
  const uint32_t bin = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 1])) << 16) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 2])) << 8) |
                       static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 3]));
  char out[8];
  // Leading zeros belong to the code: 81804 must come out as "081804".
  std::snprintf(out, sizeof out, "%06u", bin % 1000000);
  return out;
}

int64_t TotpStep(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() / 30;
}

// Returns the step that matched, which the caller must store and pass as last_used_step next time;
// otherwise a code could be used twice.
std::optional<int64_t> MatchTotp(std::string_view secret, std::string_view code, TimePoint now,
                                 int64_t last_used_step) {
  if (code.size() != 6) return std::nullopt;
  const int64_t step = TotpStep(now);
  // One step each way tolerates clock drift. At 1111111111 the step is 37037037, so 37037036 to
  // 37037038 are tried; if 37037037 was used last, just 37037038 is left.
  for (int64_t s = step - 1; s <= step + 1; ++s) {
    if (s > last_used_step && ConstantTimeEquals(TotpCode(secret, s), code)) return s;
  }
  return std::nullopt;
}

}  // namespace korvalen::server
