/*
 * Converts bytes to and from text and computes digests through OpenSSL. Both base encodings share
 * one pair of bit-packing loops and differ only in letter width and alphabet. Digest functions
 * return raw bytes, except Sha256Hex, which passes its result through HexEncode.
 */
#include "korvalen/server/base/encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

namespace korvalen::server {
namespace {

// A letter's position is its value, so the decoders' arithmetic below must agree with these
// tables.
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Writes `bytes` as letters of `width` bits each, most significant first, without padding.
std::string PackBits(std::string_view bytes, int width, const char* alphabet) {
  const uint32_t mask = (1u << width) - 1;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  // With width 6, the byte "M" (01001101) gives 010011, or "T", and leaves the bits 01. Used bits
  // stay in acc until they shift out at the top; the mask hides them.
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= width) {
      bits -= width;
      out += alphabet[(acc >> bits) & mask];
    }
  }
  // Fills the last letter with zero bits on the right: the leftover 01 becomes 010000, or "Q", so
  // "M" encodes as "TQ".
  if (bits > 0) out += alphabet[(acc << (width - bits)) & mask];
  return out;
}

// Reads letters of `width` bits back into bytes, dropping the padding bits at the end; nullopt
// when `value_of` answers -1 for a letter outside the alphabet.
std::optional<std::string> UnpackBits(std::string_view text, int width, int (*value_of)(char)) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int value = value_of(c);
    if (value < 0) return std::nullopt;
    acc = (acc << width) | static_cast<uint32_t>(value);
    bits += width;
    // One test is enough where the encoder loops, because a letter of 5 or 6 bits can complete at
    // most one byte.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

// Returns the raw digest; len is set by OpenSSL to 20 bytes for SHA-1 and 32 for SHA-256.
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps the table index between 0 and 15 for bytes above 0x7f.
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string Base64UrlEncode(std::string_view bytes) {
  return PackBits(bytes, 6, kB64Url);
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  return UnpackBits(text, 6, [](char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  });
}

std::string Base32Encode(std::string_view bytes) {
  return PackBits(bytes, 5, kB32);
}

// Takes lower case as well, though Base32Encode writes upper case. Spaces and "=" are refused.
std::optional<std::string> Base32Decode(std::string_view text) {
  return UnpackBits(text, 5, [](char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
  });
}

std::string Sha256(std::string_view data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out;
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return std::string(reinterpret_cast<char*>(out.data()), out.size());
}

std::string Sha256Hex(std::string_view data) {
  return HexEncode(Sha256(data));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  return Hmac(EVP_sha256(), key, data);
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  return Hmac(EVP_sha1(), key, data);
}

// Sizes must match first, since CRYPTO_memcmp reads the same number of bytes from both. A length
// difference therefore answers at once.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvalen::server
