/*
 * Pins down the link rules with tables of inputs and expected outcomes, without a server. One
 * table covers acceptance by IsMapLink, with pairs of cases on either side of its limits, and
 * another covers the target that ConsentContinue reads. The last test goes through ResolveMapLink
 * to show that a refused input ends with the rule's own error before a request is made.
 */
#include <gtest/gtest.h>

#include "korvalen/host/map_link.h"

namespace korvalen::host {
namespace {

TEST(MapLinkRuleTest, AcceptsGoogleMapsAddressesOnly) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"https://maps.app.goo.gl/AbC123", true},
      {"https://maps.app.goo.gl/", false},  // the short-link host needs a path
      {"https://goo.gl/maps/AbC", true},
      {"https://goo.gl/maps/", false},  // "/maps/" alone is not longer than 6
      {"https://goo.gl/AbC123", false},
      {"https://maps.google.com/?q=1", true},
      {"https://maps.google.co.uk/x", true},
      {"https://consent.google.de/ml?continue=x", true},
      {"https://www.google.com/maps", true},
      {"https://www.google.com/maps/place/Berlin", true},
      {"https://google.com.br/maps/@1,2,3z", true},
      {"https://www.google.com/mapsfoo", false},
      {"https://www.google.com/search?q=maps", false},
      {"https://WWW.Google.COM/maps", true},     // hosts compare in lower case
      {"https://maps.google.abcdefg/x", false},  // suffix longer than 6
      {"https://maps.google.a/x", false},        // one-letter label
      {"https://maps.google.co.u/x", false},
      {"https://maps.google.c0m/x", false},
      {"https://maps.google.com.evil.io/x", false},  // 10 characters
      {"https://maps.google.abc.de/x", true},        // any 2- or 3-letter labels fit the pattern
      {"https://evil.com/maps", false},
      {"https://google.com.evil.com/maps", false},
      {"http://maps.google.com/x", false},  // plain scheme
      {"ftp://maps.google.com/x", false},
      {"maps.google.com/x", false},  // not absolute
      {"https://maps.app.goo.gl/a b", false},
      {"https://maps.app.goo.gl/a\tb", false},
      {"https://maps.app.goo.gl/a\xC2\xA0"
       "b",
       false},  // no-break space
      {"https://maps.app.goo.gl/a\xE3\x80\x80"
       "b",
       false},                 // ideographic space
      {"https://goo", false},  // shorter than 12 bytes
      {"https://maps.app.goo.gl/" + std::string(2048 - 24, 'a'), true},
      {"https://maps.app.goo.gl/" + std::string(2049 - 24, 'a'), false},
  };
  for (const Case& c : cases) {
    // Cuts the trace to 60 characters so that a failure in the 2048-byte cases stays readable.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(IsMapLink(c.text), c.accepted);
  }
}

// In the second case "+" becomes a space before "%2B" is decoded to a plus sign, so a%2Bb+c turns
// into "a+b c". "continued" shows that the whole name has to match and not just its beginning.
TEST(MapLinkRuleTest, ConsentContinueReadsTheFirstContinueParameterOnConsentHosts) {
  struct Case {
    std::string_view address;
    std::optional<std::string> target;
  } cases[] = {
      {"https://consent.google.com/ml?continue=https://www.google.com/maps/place/X&gl=DE",
       "https://www.google.com/maps/place/X"},
      {"https://consent.google.de/?continue=https%3A%2F%2Fmaps.google.de%2F%3Fq%3Da%2Bb+c",
       "https://maps.google.de/?q=a+b c"},
      {"https://consent.google.com/?x=1&continue=a&continue=b", "a"},
      {"https://Consent.Google.anything.here/?continue=z", "z"},  // the suffix is not checked
      {"https://consent.google.com/?continued=a", std::nullopt},
      {"https://consent.google.com/", std::nullopt},
      {"https://consent.youtube.com/?continue=a", std::nullopt},
      {"https://www.google.com/maps?continue=a", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Comparing optionals keeps a missing parameter (nullopt) apart from one that is present but
    // empty.
    EXPECT_EQ(ConsentContinue(c.address), c.target);
  }
}

TEST(MapLinkRuleTest, RefusedInputsFailBeforeAnyRequest) {
  // No connection is ever attempted: an unroutable proxy and a tiny time limit would otherwise
  // turn these into request failures.
  MapLinkResolverOptions options;
  // The empty host and port at the start of the entry match any request. An input that got past
  // the rule would be sent to this destination and return a request error instead of the text
  // expected below.
  options.connect_to = {"::192.0.2.1:9"};
  // Each input breaks a different condition: the scheme, the white space, the host and the minimum
  // length.
  for (std::string_view input : {"http://maps.google.com/x", "https://maps.app.goo.gl/a b",
                                 "https://example.com/maps", ""}) {
    SCOPED_TRACE(input);
    CommandReply reply = ResolveMapLink(input, options);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "не ссылка на Google Карты");
  }
}

}  // namespace
}  // namespace korvalen::host
