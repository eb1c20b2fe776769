// A suite fixture for subscribed calendars: a scripted calendar publisher on a loopback port
// (admitted to the fetcher through the test allow-list), iCalendar texts, subscriptions, fetches
// driven by the test, and the events a user sees.
#pragma once

#include <map>
#include <string>

#include "items/items_test_support.h"
#include "korvalen/server/rpc/feed_scheduler.h"
#include "korvalen/server/testing/scripted_feed_server.h"

namespace korvalen::server::testing {

class FeedTest : public ItemsTest {
 protected:
  // A port nothing listens on, admitted like the publisher's: fetches there meet a refused
  // connection.
  static constexpr const char* kClosedHostPort = "127.0.0.1:1";

  void Configure(ServerSettings& s) override {
    s.feed_test_allow = {publisher_.HostPort(), kClosedHostPort};
  }

  ScriptedFeedServer& publisher() { return publisher_; }

  // A signed-up, approved user whom Later can sign in again.
  SignedIn User(const std::string& name) {
    SignedIn u = ItemsTest::User(name);
    emails_[u.user_id] = name + "@example.com";
    return u;
  }
  // Moves the server's clock on and signs the users in again, their tokens having run out.
  void Later(std::chrono::milliseconds by, std::initializer_list<SignedIn*> users) {
    server().clock().Advance(by);
    for (SignedIn* u : users) *u = server().SignIn(emails_.at(u->user_id));
  }

  // Subscribes the user to the publisher's path; returns the new calendar's id.
  std::string Subscribe(const SignedIn& u, const std::string& path,
                        const std::string& title = "Team");
  // One pass of the scheduler by the server's clock; how many feeds it fetched.
  size_t Fetch() { return server().app().feed_scheduler().RunDue(); }
  json FeedStatus(const SignedIn& u, const std::string& calendar) {
    return Ok(u, "feed_status", {{"p_calendar", calendar}});
  }
  // The calendar's events the user sees in listings, by UID: the listing's row of each.
  std::map<std::string, json> Events(const SignedIn& u, const std::string& calendar);

 private:
  ScriptedFeedServer publisher_;
  std::map<std::string, std::string> emails_;  // user id -> email
};

}  // namespace korvalen::server::testing
