#include "korvalen/model/collation.h"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace korvalen::model {
namespace {

// The "ru" collator, opened once per process; nullptr when ICU has no collation data at all, in
// which case titles fall back to code-point order rather than failing every list.
const icu::Collator* SharedCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("ru"), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return collator.get();
}

// Collators keep per-call state, so each thread works on its own clone of the shared one.
const icu::Collator* ThreadCollator() {
  thread_local const std::unique_ptr<icu::Collator> clone(
      SharedCollator() ? SharedCollator()->clone() : nullptr);
  return clone.get();
}

}  // namespace

std::string CollationKey(std::string_view utf8) {
  const icu::Collator* collator = ThreadCollator();
  if (!collator) return std::string(utf8);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string key(utf8.size() * 2 + 16, '\0');
  auto* buffer = reinterpret_cast<uint8_t*>(key.data());
  int32_t length = collator->getSortKey(text, buffer, static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(length);
    buffer = reinterpret_cast<uint8_t*>(key.data());
    length = collator->getSortKey(text, buffer, length);
  }
  key.resize(length > 0 ? length - 1 : 0);  // drop the terminating zero byte
  return key;
}

int CompareTitles(std::string_view a, std::string_view b) {
  const icu::Collator* collator = ThreadCollator();
  if (!collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_SUCCESS(status) ? static_cast<int>(result) : a.compare(b);
}

}  // namespace korvalen::model
