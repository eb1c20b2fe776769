/*
 * Runs DecideNavigation over a table of named navigations and compares each result with the
 * expected decision.
 */
#include "korvalen/host/link_opener.h"

#include <gtest/gtest.h>

namespace korvalen::host {
namespace {

TEST(LinkOpenerTest, OnlyDeliberateOutwardClicksOnWebMailAndPhoneLinksLeaveTheApp) {
  // Sets only the URL, the link flag and button 1. The plain-click row expects kStay, so it relies
  // on Navigation leaving new_window and the modifiers false by default.
  auto click = [](std::string_view url) {
    Navigation navigation;
    navigation.url = url;
    navigation.link_click = true;
    navigation.button = 1;
    return navigation;
  };
  // Takes the navigation by value, so `change` edits a copy and each row states just what differs
  // from its starting point.
  auto with = [](Navigation navigation, auto change) {
    change(navigation);
    return navigation;
  };
  // A refused navigation has two possible results: rows with new_window set expect kDrop, the
  // others kStay. The script row starts from a bare Navigation instead of click(), so link_click
  // is unset and even an https URL is dropped.
  struct Case {
    const char* name;
    Navigation navigation;
    LinkDecision decision;
  } cases[] = {
      {"target _blank, https",
       with(click("https://example.org/"), [](auto& n) { n.new_window = true; }),
       LinkDecision::kOpenExternally},
      {"plain click stays", click("https://example.org/"), LinkDecision::kStay},
      {"ctrl-click", with(click("https://example.org/"), [](auto& n) { n.ctrl = true; }),
       LinkDecision::kOpenExternally},
      {"shift-click mailto", with(click("mailto:a@example.org"), [](auto& n) { n.shift = true; }),
       LinkDecision::kOpenExternally},
      {"_blank tel", with(click("tel:+4930123"), [](auto& n) { n.new_window = true; }),
       LinkDecision::kOpenExternally},
      {"_blank HTTP in capitals",
       with(click("HTTP://example.org/"), [](auto& n) { n.new_window = true; }),
       LinkDecision::kOpenExternally},
      {"_blank local file", with(click("file:///etc/passwd"), [](auto& n) { n.new_window = true; }),
       LinkDecision::kDrop},
      {"ctrl-click javascript", with(click("javascript:alert(1)"), [](auto& n) { n.ctrl = true; }),
       LinkDecision::kStay},
      {"alt-click",
       with(click("https://example.org/"), [](auto& n) { n.new_window = n.alt = true; }),
       LinkDecision::kDrop},
      {"meta-click", with(click("https://example.org/"), [](auto& n) { n.ctrl = n.meta = true; }),
       LinkDecision::kStay},
      {"middle button",
       with(click("https://example.org/"), [](auto& n) { n.button = 2, n.ctrl = true; }),
       LinkDecision::kStay},
      {"window.open by script",
       with(Navigation{"https://example.org/"}, [](auto& n) { n.new_window = true; }),
       LinkDecision::kDrop},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message; EXPECT_EQ doesn't stop the loop, so one run
    // reports every failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideNavigation(c.navigation), c.decision);
  }
}

}  // namespace
}  // namespace korvalen::host
