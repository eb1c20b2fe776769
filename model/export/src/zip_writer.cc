/*
 * Produces a ZIP archive as a stream, with entries stored uncompressed and their CRC and sizes
 * written after the data. For each entry the order is BeginEntry, AddData for each chunk,
 * EndEntry; Finish comes once at the end. AddData only hashes and counts, so the caller must
 * itself output the same bytes between the header and the descriptor. offset_ tracks the archive
 * position across calls, central_ keeps what the closing directory needs, and hash_ holds the
 * running sums of the open entry.
 */
#include "korvalen/export/zip_writer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace korvalen::data_export {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kFlags = (1u << 3) | (1u << 11);  // data descriptor, UTF-8 names
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kMadeByUnix = 3u << 8;
constexpr std::uint32_t kExternalMode = 0100664u << 16;  // regular file, rw-rw-r--
// In a 32-bit size or offset field this value means that the real number is in a ZIP64 record, so
// a number equal to it needs ZIP64 too. kMax16 does the same for the entry count.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;

// Shifts give little-endian output on any host: kLocalHeader comes out as 50 4B 03 04.
void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v & kMax32));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
};

// Packs the UTC date and time; seconds are halved to fit five bits. 2026-12-16 05:41:17 gives time
// 0x2D28 (5, 41, 8) and date 0x5D90 (46, 12, 16). The year has seven bits counted from 1980, so
// years outside 1980 to 2107 fall back to the default date.
DosTime ToDos(Instant instant) {
  using namespace std::chrono;
  const auto day = floor<days>(instant);
  const year_month_day ymd(day);
  const int year = static_cast<int>(ymd.year());
  if (year < 1980 || year > 2107) return {};
  const hh_mm_ss time(floor<seconds>(instant - day));
  return {
      static_cast<std::uint16_t>((time.hours().count() << 11) | (time.minutes().count() << 5) |
                                 (time.seconds().count() / 2)),
      static_cast<std::uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                 static_cast<unsigned>(ymd.day()))};
}

}  // namespace

// What Finish needs to repeat about an entry. BeginEntry sets the name, time and offset; crc and
// size stay 0 until EndEntry.
struct ZipWriter::Central {
  std::string name;
  DosTime time;
  bool zip64_sizes = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
};

// Owns the digest context; one instance serves all entries in turn, and BeginEntry resets it.
struct ZipWriter::Hash {
  Hash() : sha(EVP_MD_CTX_new()) {}
  ~Hash() { EVP_MD_CTX_free(sha); }
  EVP_MD_CTX* sha;
  uLong crc = 0;
  std::uint64_t size = 0;
};

ZipWriter::ZipWriter() : hash_(std::make_unique<Hash>()) {}
ZipWriter::~ZipWriter() = default;

void ZipWriter::BeginEntry(std::string& out, std::string_view name, Instant modified,
                           std::uint64_t expected_size) {
  // offset_ is read before the header is counted, so it is the position of the header itself. The
  // ZIP64 choice rests on expected_size because the header goes out before any data is seen.
  Central entry{std::string(name), ToDos(modified), expected_size >= kMax32, 0, 0, offset_};
  const std::size_t start = out.size();
  Put32(out, kLocalHeader);
  Put16(out, entry.zip64_sizes ? kVersionZip64 : kVersionPlain);
  Put16(out, kFlags);
  Put16(out, 0);  // stored
  Put16(out, entry.time.time);
  Put16(out, entry.time.date);
  Put32(out, 0);  // CRC-32 follows in the data descriptor
  Put32(out, entry.zip64_sizes ? kMax32 : 0);
  Put32(out, entry.zip64_sizes ? kMax32 : 0);
  Put16(out, static_cast<std::uint16_t>(name.size()));
  // 20 bytes are the field's id and length (2 + 2) plus two 8-byte sizes, which are zero until the
  // descriptor gives them.
  Put16(out, entry.zip64_sizes ? 20 : 0);
  out.append(name);
  if (entry.zip64_sizes) {
    Put16(out, 0x0001);
    Put16(out, 16);
    Put64(out, 0);
    Put64(out, 0);
  }
  // `out` may already hold other bytes, so only its growth counts; the caller may drain it between
  // calls.
  offset_ += out.size() - start;
  central_.push_back(std::move(entry));
  hash_->crc = crc32_z(0, nullptr, 0);
  hash_->size = 0;
  EVP_DigestInit_ex(hash_->sha, EVP_sha256(), nullptr);
}

Status ZipWriter::AddData(std::string_view bytes) {
  hash_->crc = crc32_z(hash_->crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  EVP_DigestUpdate(hash_->sha, bytes.data(), bytes.size());
  hash_->size += bytes.size();
  offset_ += bytes.size();
  // The descriptor's size fields were fixed at 4 bytes by BeginEntry, so a size that reaches the
  // marker value cannot be written. The chunk is already counted when this returns.
  if (!central_.back().zip64_sizes && hash_->size >= kMax32) {
    return Status("TOO_LARGE",
                  "entry grew past 4 GiB without ZIP64 sizes: " + central_.back().name);
  }
  return Status::Ok();
}

ZipEntryInfo ZipWriter::EndEntry(std::string& out) {
  Central& entry = central_.back();
  entry.crc = static_cast<std::uint32_t>(hash_->crc);
  entry.size = hash_->size;
  const std::size_t start = out.size();
  Put32(out, kDataDescriptor);
  Put32(out, entry.crc);
  // The width must follow the choice made in BeginEntry, not the final size. Both sizes are equal
  // because the data is stored.
  if (entry.zip64_sizes) {
    Put64(out, entry.size);
    Put64(out, entry.size);
  } else {
    Put32(out, static_cast<std::uint32_t>(entry.size));
    Put32(out, static_cast<std::uint32_t>(entry.size));
  }
  offset_ += out.size() - start;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(hash_->sha, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // High nibble first, so the byte 0x0A reads "0a"; SHA-256 gives 64 characters.
  for (unsigned int i = 0; i < length; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return {entry.name, entry.size, std::move(hex)};
}

void ZipWriter::Finish(std::string& out) {
  const std::uint64_t directory_offset = offset_;
  const std::size_t start = out.size();
  for (const Central& entry : central_) {
    const bool big_size = entry.zip64_sizes || entry.size >= kMax32;
    const bool big_offset = entry.local_offset >= kMax32;
    // Only the fields that overflow go into the extra field: 16 bytes for the sizes, 8 for the
    // offset, 24 for both. The 4 added to its length below cover the id and length.
    const std::uint16_t extra = (big_size ? 16 : 0) + (big_offset ? 8 : 0);
    const std::uint16_t version = big_size || big_offset ? kVersionZip64 : kVersionPlain;
    Put32(out, kCentralHeader);
    Put16(out, kMadeByUnix | version);
    Put16(out, version);
    Put16(out, kFlags);
    Put16(out, 0);
    Put16(out, entry.time.time);
    Put16(out, entry.time.date);
    Put32(out, entry.crc);
    Put32(out, big_size ? kMax32 : static_cast<std::uint32_t>(entry.size));
    Put32(out, big_size ? kMax32 : static_cast<std::uint32_t>(entry.size));
    Put16(out, static_cast<std::uint16_t>(entry.name.size()));
    Put16(out, extra ? extra + 4 : 0);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, kExternalMode);
    Put32(out, big_offset ? kMax32 : static_cast<std::uint32_t>(entry.local_offset));
    out.append(entry.name);
    if (extra) {
      Put16(out, 0x0001);
      Put16(out, extra);
      // The sizes must come before the offset, as readers take these values in a fixed order.
      if (big_size) {
        Put64(out, entry.size);
        Put64(out, entry.size);
      }
      if (big_offset) Put64(out, entry.local_offset);
    }
  }
  const std::uint64_t directory_size = out.size() - start;
  // offset_ now points just past the directory, where the ZIP64 end record starts and where the
  // locator has to point.
  offset_ += directory_size;
  const std::uint64_t count = central_.size();
  const bool zip64 = count >= kMax16 || directory_size >= kMax32 || directory_offset >= kMax32;
  if (zip64) {
    const std::uint64_t record_offset = offset_;
    Put32(out, kZip64End);
    // 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this length field are not counted.
    Put64(out, 44);  // size of the rest of this record
    Put16(out, kMadeByUnix | kVersionZip64);
    Put16(out, kVersionZip64);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directory_size);
    Put64(out, directory_offset);
    Put32(out, kZip64Locator);
    Put32(out, 0);
    Put64(out, record_offset);
    Put32(out, 1);
  }
  Put32(out, kEnd);
  Put16(out, 0);
  Put16(out, 0);
  // Values too large for the plain end record are capped at the marker, which sends readers to the
  // ZIP64 record.
  Put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  Put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  Put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, kMax32)));
  Put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, kMax32)));
  Put16(out, 0);
  // Recomputed from the directory's start, since `out` has grown by the directory and the end
  // records together.
  offset_ = directory_offset + (out.size() - start);
}

}  // namespace korvalen::data_export
