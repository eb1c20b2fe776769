// Title order in the "ru" collation (ICU), the order every list of titles uses. Never byte order:
// "ё" sorts with "е", case and accents only break ties, Cyrillic comes before Latin.
#pragma once

#include <string>
#include <string_view>

namespace korvalen::model {

// A binary key for `utf8`: comparing two keys byte by byte (std::string's operator<) gives the
// collation order of their texts. Invalid UTF-8 sorts as replacement characters. Safe to call from
// any thread; each thread uses its own copy of the collator, opened once.
std::string CollationKey(std::string_view utf8);

// <0, 0, >0 as `a` sorts before, with, or after `b`. For one comparison; to sort many titles,
// compare their CollationKey()s instead.
int CompareTitles(std::string_view a, std::string_view b);

}  // namespace korvalen::model
