// The procedure front and its gate: bad requests of every kind answered with clear codes and
// nothing changed; rights checked before bodies run; table reads limited to the caller's rows.
#include <gtest/gtest.h>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;
using testing::SignedIn;

class RpcGateTest : public ServerTest {
 protected:
  void Configure(ServerSettings& s) override {
    s.body_limit = 256 << 10;
    s.allowed_origins = {"https://app.example"};
  }
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    admin_ = server().SignUpConfirmed("admin@example.com", "admin.one");
    ann_ = server().SignUpConfirmed("ann@example.com", "ann.lee");
    server().Approve(ann_.user_id);
    ASSERT_EQ(Pref(ann_, "ui.mode", "dark").status, 200);
  }
  testing::HttpResult Pref(const SignedIn& who, const std::string& key, const json& value) {
    return server().Rpc("set_pref", {{"p_key", key}, {"p_value", value}}, who.access_token);
  }
  // Everything the bad requests could have touched.
  std::string Snapshot() {
    std::string out;
    for (const char* sql :
         {"SELECT user_id, key, value FROM user_prefs ORDER BY user_id, key",
          "SELECT id, email, approved, deleted_at, is_admin FROM users ORDER BY id",
          "SELECT user_id, kind, version FROM legal_consents ORDER BY 1, 2, 3"}) {
      for (const Row& r : Sql(sql)) {
        for (size_t i = 0; i < r.size(); ++i) out += r.Opt(i).value_or("NULL") + "|";
        out += "\n";
      }
    }
    return out;
  }
  SignedIn admin_, ann_;
};

TEST_P(RpcGateTest, BadRequestsGetClearErrorsAndChangeNothing) {
  const std::string before = Snapshot();
  const std::string token = "Authorization: Bearer " + ann_.access_token;
  const struct {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    std::vector<std::string> headers;
    long status;
    const char* message;
  } kCases[] = {
      {"malformed JSON",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", )",
       {token},
       400,
       "BAD_JSON:syntax"},
      {"an argument nested 100 000 deep, with no token",
       "POST",
       "/rest/v1/rpc/display_name_available",
       R"({"p_name": )" + testing::NestedJson(100'000) + "}",
       {},
       400,
       "BAD_JSON:depth"},
      {"text after a NUL byte",
       "POST",
       "/rest/v1/rpc/set_pref",
       std::string(R"({"p_key": "a", "p_value": 1})") + '\0' + R"({"p_zzz": 1})",
       {token},
       400,
       "BAD_JSON:syntax"},
      {"array body",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"(["a", 1])",
       {token},
       400,
       "BAD_JSON:the body must be one JSON object"},
      {"unknown argument",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", "p_value": 1, "p_evil": 1})",
       {token},
       400,
       "BAD_ARG:p_evil"},
      {"missing argument",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_value": 1})",
       {token},
       400,
       "BAD_ARG:p_key"},
      {"null required argument",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": null, "p_value": 1})",
       {token},
       400,
       "BAD_ARG:p_key"},
      {"number for text",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": 5, "p_value": 1})",
       {token},
       400,
       "BAD_ARG:p_key"},
      {"object for text",
       "POST",
       "/rest/v1/rpc/legal_accept",
       R"({"p_terms": {"v": 1}})",
       {token},
       400,
       "BAD_ARG:p_terms"},
      {"text too long",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": ")" + std::string(201, 'k') + R"(", "p_value": 1})",
       {token},
       400,
       "BAD_ARG:p_key"},
      {"bad key characters",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "ui mode'--", "p_value": 1})",
       {token},
       400,
       "BAD_ARG:p_key"},
      {"value too large",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "big", "p_value": ")" + std::string(65 << 10, 'v') + R"("})",
       {token},
       400,
       nullptr},
      {"body over the limit",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "big", "p_value": ")" + std::string(300 << 10, 'v') + R"("})",
       {token},
       413,
       nullptr},
      {"unknown procedure",
       "POST",
       "/rest/v1/rpc/drop_everything",
       "{}",
       {token},
       404,
       "UNKNOWN_PROCEDURE:drop_everything"},
      {"no token",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", "p_value": 1})",
       {},
       401,
       "UNAUTHORIZED:sign-in required"},
      {"forged token",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", "p_value": 1})",
       {"Authorization: Bearer eyJhbGciOiJub25lIn0.e30."},
       401,
       "UNAUTHORIZED:invalid token"},
      {"bad acted-at",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", "p_value": 1})",
       {token, "x-acted-at: yesterday"},
       400,
       "BAD_ARG:x-acted-at"},
      {"impossible zone offset in acted-at",
       "POST",
       "/rest/v1/rpc/set_pref",
       R"({"p_key": "a", "p_value": 1})",
       {token, "x-acted-at: 2026-12-17T10:00:00+99:99"},
       400,
       "BAD_ARG:x-acted-at"},
      {"GET on a procedure", "GET", "/rest/v1/rpc/set_pref", "", {token}, 405, nullptr},
      {"unknown table", "GET", "/rest/v1/users", "", {token}, 404, "UNKNOWN_TABLE:users"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto r = server().http().Send(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.message) {
      EXPECT_EQ(r.json()["message"], c.message) << r.body;
    }
    EXPECT_TRUE(r.json()["code"].is_string()) << r.body;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(RpcGateTest, SqlMetacharactersInTextArgumentsAreJustText) {
  const std::string before = Snapshot();
  const std::vector<std::string> kNasty = {"'; DROP TABLE users; --", "\" OR 1=1 --",
                                           "a'b\"c\\d%_e", "$1 ? ?? $$x$$",
                                           "\xE2\x80\x8F\xF0\x9F\x98\x80"};
  for (const std::string& text : kNasty) {
    SCOPED_TRACE(text);
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"display_name_available", {{"p_name", text}}},
             {"legal_accept", {{"p_terms", text}, {"p_privacy", nullptr}}},
             {"check_my_password", {{"p_password", text}}},
             {"mfa_recover", {{"p_code", text}}},
             {"cancel_user_deletion", {{"p_user", text}}},
             {"set_pref", {{"p_key", text}, {"p_value", text}}},
         }) {
      SCOPED_TRACE(name);
      const auto r = server().Rpc(name, args, ann_.access_token);
      EXPECT_LT(r.status, 500) << r.body;
      EXPECT_TRUE(r.json().is_boolean() || r.json().is_object()) << r.body;
    }
    const auto ticket =
        server().Rpc("login_ticket", {{"p_device", text}, {"p_name", text}}, ann_.access_token);
    EXPECT_EQ(ticket.status, 200) << ticket.body;
    const auto rows =
        server().http().Send("GET", "/rest/v1/user_prefs?select=key&key=eq." + PercentEncode(text),
                             "", {"Authorization: Bearer " + ann_.access_token});
    EXPECT_EQ(rows.status, 200);
    EXPECT_EQ(rows.json(), json::array());
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM login_tickets WHERE device_id = ?", {kNasty[0]})[0].Int(0),
            1);
}

TEST_P(RpcGateTest, OtherUsersAreOutOfReach) {
  // Deleting or restoring another account needs an administrator.
  const auto refused =
      server().Rpc("request_user_deletion", {{"p_user", admin_.user_id}}, ann_.access_token);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["message"], "FORBIDDEN");
  EXPECT_TRUE(Sql("SELECT deleted_at FROM users WHERE id = ?", {admin_.user_id})[0].IsNull(0));
  // A table read never shows another user's rows, whatever the filter says.
  const auto theirs = server().http().Send(
      "GET", "/rest/v1/user_prefs?select=key,value&user_id=eq." + admin_.user_id, "",
      {"Authorization: Bearer " + ann_.access_token});
  EXPECT_EQ(theirs.json(), json::array());
  ASSERT_EQ(Pref(admin_, "ui.mode", "light").status, 200);
  const auto mine = server().http().Send("GET", "/rest/v1/user_prefs?select=key,value", "",
                                         {"Authorization: Bearer " + ann_.access_token});
  EXPECT_EQ(mine.json(), json::parse(R"([{"key":"ui.mode","value":"dark"}])"));
  // The administrator may.
  EXPECT_EQ(
      server().Rpc("request_user_deletion", {{"p_user", ann_.user_id}}, admin_.access_token).status,
      200);
  EXPECT_EQ(
      server().Rpc("cancel_user_deletion", {{"p_user", ann_.user_id}}, admin_.access_token).status,
      200);
  EXPECT_EQ(server()
                .Rpc("cancel_user_deletion", {{"p_user", "no-such-user"}}, admin_.access_token)
                .json()["code"],
            "NOT_FOUND");
}

TEST_P(RpcGateTest, AccountInItsDeletionPeriodCanOnlyCancel) {
  ASSERT_EQ(server().Rpc("request_user_deletion", {{"p_user", nullptr}}, ann_.access_token).status,
            200);
  const auto status = server().Rpc("my_status", json::object(), ann_.access_token).json();
  EXPECT_TRUE(status[0]["deleted_at"].is_string());
  const auto refused = Pref(ann_, "ui.mode", "light");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["message"], "FORBIDDEN:account_deleted");
  EXPECT_EQ(server().Rpc("cancel_user_deletion", {{"p_user", nullptr}}, ann_.access_token).status,
            200);
  EXPECT_EQ(Pref(ann_, "ui.mode", "light").status, 200);
}

TEST_P(RpcGateTest, TableReadsFollowSelectFilterOrderAndLimit) {
  ASSERT_EQ(Pref(ann_, "task.sortField", "due").status, 200);
  ASSERT_EQ(Pref(ann_, "sections.off", json::array({"mail"})).status, 200);
  const std::string auth = "Authorization: Bearer " + ann_.access_token;
  const auto get = [&](const std::string& query) {
    return server().http().Send("GET", "/rest/v1/user_prefs" + query, "", {auth});
  };
  EXPECT_EQ(get("?select=key&order=key.asc").json(),
            json::parse(R"([{"key":"sections.off"},{"key":"task.sortField"},{"key":"ui.mode"}])"));
  EXPECT_EQ(get("?select=value&key=eq.sections.off").json(),
            json::parse(R"([{"value":["mail"]}])"));
  EXPECT_EQ(get("?select=key&order=key.desc&limit=1").json(),
            json::parse(R"([{"key":"ui.mode"}])"));
  for (const char* bad : {"?select=password_hash", "?select=key&value=eq.1", "?order=key.sideways",
                          "?limit=-1", "?limit=lots", "?email=eq.x"}) {
    SCOPED_TRACE(bad);
    const auto r = get(bad);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["code"], "BAD_ARG");
  }
  EXPECT_EQ(server().http().Send("GET", "/rest/v1/user_prefs").status, 401);
}

TEST_P(RpcGateTest, CorsAnswersOnlyAllowedOrigins) {
  const auto allowed =
      server().http().Send("OPTIONS", "/rest/v1/rpc/my_status", "",
                           {"Origin: https://app.example", "Access-Control-Request-Method: POST"});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.headers.at("access-control-allow-origin"), "https://app.example");
  EXPECT_NE(allowed.headers.at("access-control-allow-headers").find("x-korvalen-window"),
            std::string::npos);
  const auto other = server().http().Send("OPTIONS", "/rest/v1/rpc/my_status", "",
                                          {"Origin: https://evil.example"});
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RpcGateTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

class ApiKeyTest : public ServerTest {
  void Configure(ServerSettings& s) override { s.api_key = "pk_test"; }
};

TEST_P(ApiKeyTest, RequestsWithoutTheKeyAreRefusedExceptHealthAndLinks) {
  EXPECT_EQ(server().http().Send("POST", "/rest/v1/rpc/app_version_policy", "{}").status, 401);
  EXPECT_EQ(server()
                .http()
                .Send("POST", "/rest/v1/rpc/app_version_policy", "{}", {"apikey: wrong"})
                .status,
            401);
  EXPECT_EQ(server()
                .http()
                .Send("POST", "/rest/v1/rpc/app_version_policy", "{}", {"apikey: pk_test"})
                .status,
            200);
  EXPECT_EQ(server().http().Send("GET", "/auth/v1/health").status, 200);
  EXPECT_EQ(server().http().Send("GET", "/auth/v1/verify?token=x&type=signup").status, 403);
}

INSTANTIATE_TEST_SUITE_P(Stores, ApiKeyTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
