#include "korvalen/model/collation.h"

#include <memory>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/ustring.h>

namespace korvalen::model {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// The "ru" collator, opened once per process; nullptr when ICU has no collation data at all, in
// which case titles fall back to code-point order rather than failing every list.
const UCollator* SharedCollator() {
  static const CollatorPtr collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr opened(ucol_open("ru", &status));
    return U_SUCCESS(status) ? std::move(opened) : nullptr;
  }();
  return collator.get();
}

// Collators keep per-call state, so each thread works on its own clone of the shared one, with
// buffers reused from call to call.
struct ThreadCollator {
  CollatorPtr collator;
  std::vector<UChar> utf16;

  ThreadCollator() {
    if (const UCollator* shared = SharedCollator()) {
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(ucol_clone(shared, &status));
      if (U_FAILURE(status)) collator.reset();
    }
  }

  // `utf8` as UTF-16 in `utf16`; invalid sequences become U+FFFD. False if ICU fails.
  bool ToUtf16(std::string_view utf8, int32_t& length) {
    utf16.resize(utf8.size() + 1);  // UTF-16 never needs more units than UTF-8 has bytes
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    return U_SUCCESS(status);
  }
};

ThreadCollator& ForThisThread() {
  thread_local ThreadCollator instance;
  return instance;
}

}  // namespace

std::string CollationKey(std::string_view utf8) {
  ThreadCollator& tc = ForThisThread();
  int32_t length = 0;
  if (!tc.collator || !tc.ToUtf16(utf8, length)) return std::string(utf8);
  std::string key(static_cast<std::size_t>(length) * 3 + 16, '\0');
  int32_t needed =
      ucol_getSortKey(tc.collator.get(), tc.utf16.data(), length,
                      reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(needed);
    needed = ucol_getSortKey(tc.collator.get(), tc.utf16.data(), length,
                             reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  key.resize(needed > 0 ? needed - 1 : 0);  // drop the terminating zero byte
  return key;
}

int CompareTitles(std::string_view a, std::string_view b) {
  ThreadCollator& tc = ForThisThread();
  if (!tc.collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(tc.collator.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  return U_SUCCESS(status) ? static_cast<int>(result) : a.compare(b);
}

}  // namespace korvalen::model
