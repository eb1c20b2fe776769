// The realtime channel against the real server on loopback, over SQLite and PostgreSQL.
#include "korvalen/server/realtime/realtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel_client.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ChannelClient;
using namespace std::chrono_literals;

std::unique_ptr<ChannelClient> Open(uint16_t port, const std::string& target = kRealtimePath) {
  auto client = ChannelClient::Connect(port, target);
  EXPECT_TRUE(client.ok()) << client.status().message();
  return client.ok() ? std::move(*client) : nullptr;
}

bool IsBroadcast(const json& f) {
  return f.value("event", "") == "broadcast";
}

bool IsClose(const json& f) {
  return f.value("event", "") == "phx_close";
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 100 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

class RealtimeTest : public testing::ServerTest {
 protected:
  uint16_t port() { return server().app().port(); }

  // A signed-in user with one socket joined to the user's own channel.
  struct Listener {
    testing::SignedIn user;
    std::unique_ptr<ChannelClient> socket;
  };
  Listener JoinedSocket(const testing::SignedIn& user) {
    Listener l{user, Open(port())};
    const json reply = l.socket->Join("user:" + user.user_id, user.access_token);
    EXPECT_EQ(reply.value("status", ""), "ok") << reply.dump();
    return l;
  }

  void Publish(std::vector<std::string> users, const std::string& event, json payload) {
    server().app().publisher().Publish({std::move(users), event, std::move(payload), "window-1"});
  }
};

TEST_P(RealtimeTest, NoticeReachesEveryJoinedSocketOfItsUsersOnly) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  const auto bob = server().SignUpConfirmed("bob@example.org");
  server().Approve(bob.user_id);
  Listener ann1 = JoinedSocket(ann), ann2 = JoinedSocket(ann);
  Listener bob1 = JoinedSocket(bob), bob2 = JoinedSocket(bob);

  const json items = {{"items", {{{"id", "i1"}, {"rev", 2}, {"new", false}}}}};
  Publish({ann.user_id}, "item", items);
  Publish({bob.user_id}, "inbox", {{"id", "e1"}, {"trashed_at", nullptr}});

  for (Listener* l : {&ann1, &ann2}) {
    const auto frame = l->socket->WaitFor(IsBroadcast, 5s);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["topic"], "user:" + ann.user_id);
    EXPECT_EQ((*frame)["payload"]["event"], "item");
    EXPECT_EQ((*frame)["payload"]["payload"]["items"], items["items"]);
    EXPECT_EQ((*frame)["payload"]["payload"]["origin"], "window-1");
    EXPECT_EQ((*frame)["join_ref"], "1");
  }
  // Notices leave in the order they were published, so bob's first broadcast shows whether
  // ann's notice leaked to him.
  for (Listener* l : {&bob1, &bob2}) {
    const auto frame = l->socket->WaitFor(IsBroadcast, 5s);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["payload"]["event"], "inbox");
    EXPECT_EQ((*frame)["payload"]["payload"]["id"], "e1");
  }
  // A notice for both users reaches all four sockets once.
  Publish({ann.user_id, bob.user_id, ann.user_id}, "item", items);
  for (Listener* l : {&ann1, &ann2, &bob1, &bob2}) {
    EXPECT_TRUE(l->socket->WaitFor(IsBroadcast, 5s));
  }
  Publish({bob.user_id}, "inbox", {{"id", "e2"}});
  const auto next = ann1.socket->WaitFor(IsBroadcast, 300ms);
  EXPECT_FALSE(next) << next->dump();
}

TEST_P(RealtimeTest, JoinIsRefusedWithoutTheOwnersLiveToken) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  const auto bob = server().SignUpConfirmed("bob@example.org");
  const auto ended = server().SignIn("bob@example.org");
  ASSERT_EQ(server().Auth("POST", "/logout?scope=local", nullptr, ended.access_token).status, 204);
  const struct {
    const char* name;
    std::string topic;
    json token;
    std::string reason;
  } kCases[] = {
      {"another user's channel", "user:" + bob.user_id, ann.access_token, "FORBIDDEN:topic"},
      {"a channel of another name", "room:lobby", ann.access_token, "FORBIDDEN:topic"},
      {"no token", "user:" + ann.user_id, nullptr, "UNAUTHORIZED:access_token needed"},
      {"a forged token", "user:" + ann.user_id, ann.access_token + "x",
       "UNAUTHORIZED:invalid token"},
      {"a signed-out session", "user:" + bob.user_id, ended.access_token,
       "UNAUTHORIZED:session ended"},
  };
  auto socket = Open(port());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    socket->Send({{"topic", c.topic},
                  {"event", "phx_join"},
                  {"payload", {{"access_token", c.token}}},
                  {"ref", "7"},
                  {"join_ref", "7"}});
    const auto reply = socket->WaitFor([](const json& f) { return f["ref"] == "7"; }, 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["payload"]["status"], "error");
    EXPECT_EQ((*reply)["payload"]["response"]["reason"], c.reason);
  }
  // Nothing was joined: events on the refused topic are not matched, notices do not arrive.
  Publish({bob.user_id}, "item", {{"items", json::array()}});
  socket->Send({{"topic", "user:" + bob.user_id}, {"event", "phx_leave"}, {"ref", "8"}});
  const auto reply = socket->WaitFor([](const json& f) { return f["ref"] == "8"; }, 5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["payload"]["response"]["reason"], "unmatched topic");
  EXPECT_FALSE(socket->WaitFor(IsBroadcast, 300ms));
  EXPECT_EQ(server().app().realtime().subscriptions(), 0u);
}

// Frames no client sends, each on a socket of its own: JSON past the bounds closes the socket
// (1003) before anything is built, text that is not UTF-8 too (1007, by the WebSocket layer),
// and so does a frame not laid out as its socket's version wants; members of the wrong type are
// refused. The server keeps serving the user's next socket.
TEST_P(RealtimeTest, HostileFramesCloseTheirSocketOrAreRefused) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  const std::string topic = "user:" + ann.user_id;
  const json payload = {{"access_token", ann.access_token}};
  const json join = {{"topic", topic},
                     {"event", "phx_join"},
                     {"payload", payload},
                     {"ref", "1"},
                     {"join_ref", "1"}};
  const json join_array = {"1", "1", topic, "phx_join", payload};
  // As deep and as wide as a frame within the message limit can be.
  const std::string deep = testing::NestedJson(30'000);
  const std::string wide = testing::WideJson(20'000);
  // A join whose member at `pointer` is the JSON text `value`, as it stands.
  const auto with = [&](const std::string& pointer, const std::string& value) {
    return testing::WithRawMember(join, pointer, value);
  };
  const auto with_array = [&](const std::string& pointer, const std::string& value) {
    return testing::WithRawMember(join_array, pointer, value);
  };
  json five_and_more = join_array;
  five_and_more.push_back("extra");
  json four = join_array;
  four.erase(4);
  const struct {
    std::string what;
    bool arrays;  // sent on a socket that asked for 2.0.0
    std::string text;
    int close_code;            // 0: a refusing reply
    std::string close_reason;  // checked when not empty
  } kCases[] = {
      {"payload nested 30 000 deep", false, with("/payload", deep), 1003, "BAD_JSON:depth"},
      {"ref nested 30 000 deep", false, with("/ref", deep), 1003, "BAD_JSON:depth"},
      {"token nested 30 000 deep", false, with("/payload/access_token", deep), 1003,
       "BAD_JSON:depth"},
      {"a payload wider than a frame may hold", false, with("/payload", wide), 1003,
       "BAD_JSON:size"},
      {"text after a NUL byte", false, join.dump() + std::string(1, '\0') + join.dump(), 1003,
       "BAD_JSON:syntax"},
      {"invalid UTF-8", false, with("/topic", "\"\xC3\x28\""), 1007, ""},
      {"a number for the topic", false, with("/topic", "5"), 1003, "BAD_FRAME"},
      {"an array for the event", false, with("/event", "[\"phx_join\"]"), 1003, "BAD_FRAME"},
      {"not an object", false, "[1, 2]", 1003, "BAD_FRAME"},
      {"a 2.0.0 frame", false, join_array.dump(), 1003, "BAD_FRAME"},
      {"a token of the wrong type", false, with("/payload/access_token", "{}"), 0, ""},
      {"a payload of the wrong type", false, with("/payload", "7"), 0, ""},
      {"2.0.0: payload nested 30 000 deep", true, with_array("/4", deep), 1003, "BAD_JSON:depth"},
      {"2.0.0: join_ref nested 30 000 deep", true, with_array("/0", deep), 1003, "BAD_JSON:depth"},
      {"2.0.0: a payload wider than a frame may hold", true, with_array("/4", wide), 1003,
       "BAD_JSON:size"},
      {"2.0.0: four members", true, four.dump(), 1003, "BAD_FRAME"},
      {"2.0.0: six members", true, five_and_more.dump(), 1003, "BAD_FRAME"},
      {"2.0.0: empty", true, "[]", 1003, "BAD_FRAME"},
      {"2.0.0: a number for the topic", true, with_array("/2", "5"), 1003, "BAD_FRAME"},
      {"2.0.0: null for the event", true, with_array("/3", "null"), 1003, "BAD_FRAME"},
      {"2.0.0: a 1.0.0 frame", true, join.dump(), 1003, "BAD_FRAME"},
      {"2.0.0: a token of the wrong type", true, with_array("/4/access_token", "{}"), 0, ""},
      {"2.0.0: a payload of the wrong type", true, with_array("/4", "7"), 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto socket = Open(port(), std::string(kRealtimePath) + (c.arrays ? "?vsn=2.0.0" : ""));
    socket->SendText(c.text);
    if (c.close_code) {
      EXPECT_TRUE(socket->WaitClosed(5s));
      EXPECT_EQ(socket->close_code(), c.close_code);
      if (!c.close_reason.empty()) {
        EXPECT_EQ(socket->close_reason(), c.close_reason);
      }
    } else {
      const auto reply = socket->WaitFor([](const json& f) { return f["ref"] == "1"; }, 5s);
      ASSERT_TRUE(reply);
      EXPECT_EQ((*reply)["payload"]["status"], "error");
    }
    EXPECT_EQ(server().app().realtime().subscriptions(), 0u);
  }
  EXPECT_EQ(JoinedSocket(ann).socket->Heartbeat()["status"], "ok");
}

// Each frame version the client may ask for, through a channel's whole life: the test client
// reads only frames laid out as its version wants, so a reply in the other layout never arrives.
TEST_P(RealtimeTest, EachFrameVersionIsSpokenBothWays) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  const std::string topic = "user:" + ann.user_id;
  const struct {
    const char* what;
    std::string query;
  } kVersions[] = {
      {"none named: 1.0.0", ""},
      {"1.0.0", "?vsn=1.0.0"},
      {"2.0.0", "?vsn=2.0.0"},
  };
  for (const auto& v : kVersions) {
    SCOPED_TRACE(v.what);
    auto socket = Open(port(), kRealtimePath + v.query);
    ASSERT_TRUE(socket);
    ASSERT_EQ(socket->Join(topic, ann.access_token)["status"], "ok");  // ref and join_ref "1"
    EXPECT_EQ(socket->Heartbeat()["status"], "ok");

    Publish({ann.user_id}, "inbox", {{"id", "e1"}});
    const auto notice = socket->WaitFor(IsBroadcast, 5s);
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["topic"], topic);
    EXPECT_EQ((*notice)["ref"], nullptr);
    EXPECT_EQ((*notice)["join_ref"], "1");
    EXPECT_EQ((*notice)["payload"],
              json({{"event", "inbox"}, {"payload", {{"id", "e1"}, {"origin", "window-1"}}}}));

    socket->Send({{"topic", topic}, {"event", "phx_leave"}, {"ref", "3"}, {"join_ref", "1"}});
    const auto left = socket->WaitFor([](const json& f) { return f["ref"] == "3"; }, 5s);
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["event"], "phx_reply");
    EXPECT_EQ((*left)["join_ref"], "1");
    EXPECT_EQ((*left)["payload"]["status"], "ok");
    const auto closed = socket->WaitFor(IsClose, 5s);
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["payload"]["reason"], "leave");
    EXPECT_EQ((*closed)["join_ref"], "1");
    const auto stray = socket->Next(0ms);
    EXPECT_FALSE(stray) << stray->dump();
  }
}

TEST_P(RealtimeTest, ExpiredTokenClosesTheChannelUnlessReplacedInTime) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  Listener stale = JoinedSocket(ann);
  Listener fresh = JoinedSocket(ann);
  // Shortly before the hour runs out the client refreshes and hands over the new token.
  server().clock().Advance(3000s);
  const auto refreshed = server().Auth("POST", "/token?grant_type=refresh_token",
                                       {{"refresh_token", ann.refresh_token}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  fresh.socket->Send({{"topic", "user:" + ann.user_id},
                      {"event", "access_token"},
                      {"payload", {{"access_token", refreshed.json()["access_token"]}}},
                      {"ref", "9"}});
  const auto taken = fresh.socket->WaitFor([](const json& f) { return f["ref"] == "9"; }, 5s);
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["payload"]["status"], "ok");

  server().clock().Advance(601s);  // the first token has expired; nobody sent anything
  const auto closed = stale.socket->WaitFor(IsClose, 5s);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"]["reason"], "JWT_EXPIRED");
  EXPECT_EQ((*closed)["topic"], "user:" + ann.user_id);

  Publish({ann.user_id}, "item", {{"items", json::array()}});
  EXPECT_TRUE(fresh.socket->WaitFor(IsBroadcast, 5s));
  EXPECT_FALSE(stale.socket->WaitFor(IsBroadcast, 300ms));
  // The socket itself stays open: a join with a fresh token works again.
  EXPECT_EQ(stale.socket->Join("user:" + ann.user_id, refreshed.json()["access_token"])["status"],
            "ok");
}

TEST_P(RealtimeTest, TokenOfAnotherUserOrAnEndedSessionClosesTheChannel) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  const auto bob = server().SignUpConfirmed("bob@example.org");
  Listener swapped = JoinedSocket(ann);
  swapped.socket->Send({{"topic", "user:" + ann.user_id},
                        {"event", "access_token"},
                        {"payload", {{"access_token", bob.access_token}}},
                        {"ref", "5"}});
  const auto closed = swapped.socket->WaitFor(IsClose, 5s);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"]["reason"], "FORBIDDEN:another user");

  // Signing out ends the session; the next heartbeat closes its channel.
  Listener signed_out = JoinedSocket(bob);
  ASSERT_EQ(server().Auth("POST", "/logout?scope=local", nullptr, bob.access_token).status, 204);
  EXPECT_EQ(signed_out.socket->Heartbeat()["status"], "ok");
  const auto ended = signed_out.socket->WaitFor(IsClose, 5s);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["payload"]["reason"], "UNAUTHORIZED:session ended");
  EXPECT_EQ(server().app().realtime().subscriptions(), 0u);
}

TEST_P(RealtimeTest, LeaveStopsNoticesAndClosesTheChannel) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  Listener l = JoinedSocket(ann);
  l.socket->Send({{"topic", "user:" + ann.user_id}, {"event", "phx_leave"}, {"ref", "3"}});
  const auto reply = l.socket->WaitFor([](const json& f) { return f["ref"] == "3"; }, 5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["payload"]["status"], "ok");
  EXPECT_TRUE(l.socket->WaitFor(IsClose, 5s));
  Publish({ann.user_id}, "item", {{"items", json::array()}});
  EXPECT_FALSE(l.socket->WaitFor(IsBroadcast, 300ms));
}

INSTANTIATE_TEST_SUITE_P(Stores, RealtimeTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

class RealtimeLimitsTest : public RealtimeTest {
 protected:
  void Configure(ServerSettings& s) override {
    s.realtime_idle_timeout = 1s;
    s.realtime_sockets_per_user = 2;
    s.realtime_message_limit = 1024;
  }
};

TEST_P(RealtimeLimitsTest, SocketsAreBoundedInNumberSizeAndSilence) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  auto first = Open(port()), second = Open(port()), third = Open(port());
  EXPECT_EQ(first->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");
  EXPECT_EQ(second->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");
  const json refused = third->Join("user:" + ann.user_id, ann.access_token);
  EXPECT_EQ(refused["response"]["reason"], "RATE_LIMITED:sockets");

  // An oversized message closes its socket, which frees a place for the third.
  first->SendText(std::string(2000, ' '));
  ASSERT_TRUE(first->WaitClosed(5s));
  EXPECT_EQ(first->close_code(), 1009);
  ASSERT_TRUE(Eventually([&] { return server().app().realtime().subscriptions() == 1; }));
  EXPECT_EQ(third->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");

  // Heartbeats keep a socket open past the idle limit; silence closes it.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(third->Heartbeat()["status"], "ok");
  }
  EXPECT_TRUE(second->WaitClosed(5s));
  EXPECT_FALSE(third->WaitClosed(0ms));
}

INSTANTIATE_TEST_SUITE_P(Stores, RealtimeLimitsTest, ::testing::Values("sqlite"),
                         testing::StoreName);

class RealtimeSlowConsumerTest : public RealtimeTest {
 protected:
  void Configure(ServerSettings& s) override { s.realtime_send_limit = 256 << 10; }
};

TEST_P(RealtimeSlowConsumerTest, AReaderThatStopsIsClosedWhileTheUsersOtherSocketGetsEveryNotice) {
  const auto ann = server().SignUpConfirmed("ann@example.org");
  auto stuck = ChannelClient::Connect(port(), kRealtimePath, 16 << 10);
  ASSERT_TRUE(stuck.ok());
  Listener healthy = JoinedSocket(ann);
  ASSERT_EQ((*stuck)->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");
  (*stuck)->PauseReading();

  // 12 MiB in all: more than the kernel buffers between the two ends hold, and the send limit on
  // top. Published a few at a time, as fast as a reading socket takes them.
  constexpr int kNotices = 384, kAtOnce = 4;
  const std::string filler(32 << 10, 'x');
  for (int n = 0; n < kNotices; n += kAtOnce) {
    for (int i = n; i < n + kAtOnce; ++i)
      Publish({ann.user_id}, "item", {{"n", i}, {"fill", filler}});
    for (int i = n; i < n + kAtOnce; ++i) {
      const auto frame = healthy.socket->WaitFor(IsBroadcast, 10s);
      ASSERT_TRUE(frame) << "notice " << i;
      ASSERT_EQ((*frame)["payload"]["payload"]["n"], i);
    }
  }

  // Once it reads again it finds what had left before the limit, then the close.
  (*stuck)->ResumeReading();
  ASSERT_TRUE((*stuck)->WaitClosed(10s));
  EXPECT_EQ((*stuck)->close_code(), 1013);
  EXPECT_TRUE(Eventually([&] { return server().app().realtime().subscriptions() == 1; }));
  EXPECT_EQ(healthy.socket->Heartbeat()["status"], "ok");
}

INSTANTIATE_TEST_SUITE_P(Stores, RealtimeSlowConsumerTest, ::testing::Values("sqlite"),
                         testing::StoreName);

class RealtimeApiKeyTest : public RealtimeTest {
 protected:
  void Configure(ServerSettings& s) override { s.api_key = "publishable"; }
};

// The key first, then a frame version this server speaks (Phoenix servers, too, refuse the
// upgrade for a version they do not speak).
TEST_P(RealtimeApiKeyTest, UpgradeNeedsTheConfiguredKeyAndAKnownFrameVersion) {
  const std::string path = kRealtimePath;
  const std::string keyed = path + "?apikey=publishable";
  const std::vector<std::string> upgrade = {"Connection: Upgrade", "Upgrade: websocket",
                                            "Sec-WebSocket-Version: 13",
                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
  const struct {
    std::string target;
    int status;
    std::string message;
  } kRefusals[] = {
      {path, 401, "NO_API_KEY:missing or wrong apikey"},
      {path + "?apikey=wrong", 401, "NO_API_KEY:missing or wrong apikey"},
      {path + "?vsn=3.0.0", 401, "NO_API_KEY:missing or wrong apikey"},
      {keyed + "&vsn=3.0.0", 400, "BAD_ARG:vsn"},
      {keyed + "&vsn=2.0", 400, "BAD_ARG:vsn"},
      {keyed + "&vsn=1.0.1", 400, "BAD_ARG:vsn"},
      {keyed + "&vsn=", 400, "BAD_ARG:vsn"},
  };
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.target);
    const auto refused = server().http().Send("GET", c.target, "", upgrade);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.json()["message"], c.message);
    EXPECT_EQ(ChannelClient::Connect(port(), c.target).status().code(), "REFUSED");
  }
  for (const char* vsn : {"1.0.0", "2.0.0"}) {
    SCOPED_TRACE(vsn);
    auto socket = Open(port(), keyed + "&vsn=" + vsn);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->Heartbeat()["status"], "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RealtimeApiKeyTest, ::testing::Values("sqlite"),
                         testing::StoreName);

// Two server processes' worth of instances over one PostgreSQL database.
TEST(RealtimeInstancesTest, NoticePublishedOnOneInstanceReachesSocketsOfTheOther) {
  testing::TestDatabase db("postgres");
  if (!db.available()) GTEST_SKIP() << db.reason();
  testing::TestServer first(db);
  // The second instance shares the key file, as instances of one installation must.
  testing::TestServer second(
      db, [&](ServerSettings& s) { s.data_dir = first.app().settings().data_dir; });
  const auto ann = first.SignUpConfirmed("ann@example.org");

  auto on_second = Open(second.app().port());
  auto on_first = Open(first.app().port());
  ASSERT_EQ(on_second->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");
  ASSERT_EQ(on_first->Join("user:" + ann.user_id, ann.access_token)["status"], "ok");

  // Large enough to travel in several NOTIFY parts, with text outside ASCII.
  const std::string title = std::string(30000, 'x') + " заметка ✓";
  first.app().publisher().Publish({{ann.user_id}, "item", {{"title", title}}, "w"});
  for (ChannelClient* socket : {on_second.get(), on_first.get()}) {
    const auto frame = socket->WaitFor(IsBroadcast, 10s);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["payload"]["payload"]["title"], title);
    // Each instance delivers a notice once, though both hear every NOTIFY.
    EXPECT_FALSE(socket->WaitFor(IsBroadcast, 300ms));
  }
}

}  // namespace
}  // namespace korvalen::server
