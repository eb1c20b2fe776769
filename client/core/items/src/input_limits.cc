#include "korvalen/items/input_limits.h"

namespace korvalen::items {
namespace {

constexpr int kEmail = 320;
constexpr int kPhone = 64;
constexpr int kMultiLineEntries = 20;  // a contact's emails and phones, one per line

}  // namespace

nlohmann::json InputLimits() {
  return {{"fields",
           {{"title", 300},
            {"listRow", 500},
            {"comment", 10'000},
            {"tagName", 50},
            {"displayName", 40},
            {"contactName", 100},
            {"company", 300},
            {"position", 300},
            {"email", kEmail},
            {"phone", kPhone},
            {"address", 2'200},
            {"city", 200},
            {"region", 200},
            {"postalCode", 32},
            {"mapLink", 2'048},
            {"locationText", 500},
            // Each entry counts its own length and a line break ("\r\n" at most).
            {"emails", kMultiLineEntries * (kEmail + 2)},
            {"phones", kMultiLineEntries * (kPhone + 2)}}},
          {"showCountWithin", 10}};
}

}  // namespace korvalen::items
