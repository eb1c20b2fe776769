// Hostile input for every registered procedure and every readable table, taken from the
// registries themselves so that a procedure added later is walked without more code: each
// argument in turn gets shapes no client sends (nesting past any stack, arrays as wide as the body
// allows, NUL bytes, invalid UTF-8, numbers past 64 bits, wrong types, text past its limit) while
// the other arguments are plausible. Every answer is a 4xx with a code, the server keeps serving
// after each, and nothing is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvalen/server/rpc/server_procedures.h"
#include "korvalen/server/rpc/table.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;
using testing::SignedIn;

constexpr char kItemId[] = "3f2a9c1e-7b4d-4e6f-8a9b-0c1d2e3f4a5b";

std::string Quoted(const std::string& inner) {
  return "\"" + inner + "\"";
}

// What a client would send for an argument of this kind.
json Plausible(const ArgSpec& spec) {
  const json text = spec.max_length >= 36 ? json(kItemId) : json("a");
  switch (spec.type) {
    case ArgType::kString:
      return text;
    case ArgType::kInteger:
      return 1;
    case ArgType::kBoolean:
      return false;
    case ArgType::kStringList:
      return json::array({text});
    case ArgType::kAny:
      return 1;
  }
  return nullptr;
}

// A body with `value` (JSON text, sent as it stands) for one argument and plausible values for
// the others.
std::string BodyWith(const Procedure& p, const std::string& name, const std::string& value) {
  std::string body = "{" + Quoted(name) + ":" + value;
  for (const ArgSpec& other : p.args) {
    if (other.name != name) body += "," + Quoted(other.name) + ":" + Plausible(other).dump();
  }
  return body + "}";
}

bool Textual(ArgType t) {
  return t == ArgType::kString || t == ArgType::kStringList;
}

// A value of the argument's kind holding `inner` as its text.
std::string TextValue(const ArgSpec& spec, const std::string& inner) {
  return spec.type == ArgType::kStringList ? "[" + Quoted(inner) + "]" : Quoted(inner);
}

// A hostile value for one argument. `value` gives the JSON text, or nullopt where the shape does
// not apply to the argument; `failure` the message every procedure must answer with.
struct Shape {
  const char* what;
  std::function<std::optional<std::string>(const ArgSpec&)> value;
  std::function<std::string(const ArgSpec&)> failure;
};

std::vector<Shape> RefusedShapes(size_t body_limit) {
  const auto bad_arg = [](const ArgSpec& spec) { return "BAD_ARG:" + spec.name; };
  const auto always = [](std::string text) {
    return [text](const ArgSpec&) { return std::optional<std::string>(text); };
  };
  return {
      {"nested 100 000 deep", always(testing::NestedJson(100'000)),
       [](const ArgSpec&) { return "BAD_JSON:depth"; }},
      {"an array as wide as the body allows", always(testing::WideJson((body_limit - 4096) / 2)),
       [](const ArgSpec&) { return "BAD_JSON:size"; }},
      {"invalid UTF-8", always(Quoted("\xC3\x28")),
       [](const ArgSpec&) { return "BAD_JSON:syntax"; }},
      {"a NUL character in text",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (!Textual(spec.type)) return std::nullopt;
         return TextValue(spec, "a\\u0000b");
       },
       bad_arg},
      {"text one past its limit",
       [body_limit](const ArgSpec& spec) -> std::optional<std::string> {
         // Limits larger than a body are the body limit's to enforce.
         if (!Textual(spec.type) || spec.max_length + 4096 > body_limit) return std::nullopt;
         return TextValue(spec, std::string(spec.max_length + 1, 'x'));
       },
       bad_arg},
      {"a number for text or a list",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (!Textual(spec.type)) return std::nullopt;
         return "5";
       },
       bad_arg},
      {"text for a number or a flag",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (spec.type != ArgType::kInteger && spec.type != ArgType::kBoolean) return std::nullopt;
         return Quoted("1");
       },
       bad_arg},
      {"an object",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (spec.type == ArgType::kAny) return std::nullopt;
         return "{}";
       },
       bad_arg},
      {"2^63",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (spec.type != ArgType::kInteger) return std::nullopt;
         return "9223372036854775808";
       },
       bad_arg},
      {"1e308",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (spec.type != ArgType::kInteger) return std::nullopt;
         return "1e308";
       },
       bad_arg},
  };
}

// Values a client may send and a procedure may take or refuse, never with a failure of its own.
std::vector<std::pair<const char*, std::function<std::optional<std::string>(const ArgSpec&)>>>
ToleratedShapes() {
  const auto for_types = [](std::vector<ArgType> types, std::string text) {
    return [types, text](const ArgSpec& spec) -> std::optional<std::string> {
      if (std::find(types.begin(), types.end(), spec.type) == types.end()) return std::nullopt;
      return text;
    };
  };
  return {
      {"-1", for_types({ArgType::kInteger, ArgType::kAny}, "-1")},
      {"the largest 64-bit integer",
       for_types({ArgType::kInteger, ArgType::kAny}, "9223372036854775807")},
      {"1e308 as any value", for_types({ArgType::kAny}, "1e308")},
      {"2^63 as any value", for_types({ArgType::kAny}, "9223372036854775808")},
      {"NUL in any value", for_types({ArgType::kAny}, Quoted("a\\u0000b"))},
      {"nesting at the bound", for_types({ArgType::kAny}, testing::NestedJson(63))},
      {"text of exactly its limit, in characters outside the basic plane",
       [](const ArgSpec& spec) -> std::optional<std::string> {
         if (!Textual(spec.type) || spec.max_length > 20000) return std::nullopt;
         std::string text;
         for (size_t i = 0; i < spec.max_length / 2; ++i) text += "\xF0\x9F\x98\x80";
         return TextValue(spec, text);
       }},
  };
}

class BadInputWalkTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    RegisterServerProcedures(procedures_, tables_);
    admin_ = server().SignUpConfirmed("admin@example.com", "admin.one");
    ASSERT_EQ(server()
                  .Rpc("create_item", {{"p_id", kItemId}, {"p_type", "note"}, {"p_title", "n"}},
                       admin_.access_token)
                  .status,
              200);
  }

  testing::HttpResult Send(const std::string& path, const std::string& body) {
    return server().http().Send("POST", path, body,
                                {"Authorization: Bearer " + admin_.access_token});
  }

  std::vector<std::string> Snapshot() {
    return TableRows({"users", "items", "relations", "item_access", "user_item_state",
                      "item_history", "inbox_entries", "user_prefs", "legal_consents",
                      "login_tickets", "devices", "sign_ins", "sessions", "refresh_tokens",
                      "attempt_locks", "mfa_factors", "mfa_recovery_codes", "email_tokens",
                      "settings", "feeds", "feed_events"});
  }

  void ExpectServing() {
    EXPECT_EQ(server().http().Send("GET", "/auth/v1/health").status, 200) << "the server fell";
  }

  ProcedureRegistry procedures_;
  TableRegistry tables_;
  SignedIn admin_;
};

TEST_P(BadInputWalkTest, EveryProcedureRefusesHostileArgumentsAndStoresNothing) {
  const auto before = Snapshot();
  const auto shapes = RefusedShapes(ServerSettings{}.body_limit);
  for (const auto& [name, p] : procedures_.all()) {
    SCOPED_TRACE(name);
    const std::string path = "/rest/v1/rpc/" + name;
    const auto expect = [&](const std::string& body, const std::string& failure) {
      const auto r = Send(path, body);
      EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
      EXPECT_EQ(r.json().value("message", ""), failure) << r.body.substr(0, 200);
      ExpectServing();
    };
    expect(BodyWith(p, "p_zzz", "1"), "BAD_ARG:p_zzz");
    expect(BodyWith(p, "p_zzz", "1") + std::string(1, '\0') + R"({"p_zzz":2})", "BAD_JSON:syntax");
    for (const ArgSpec& spec : p.args) {
      SCOPED_TRACE(spec.name);
      for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        if (const auto value = shape.value(spec))
          expect(BodyWith(p, spec.name, *value), shape.failure(spec));
      }
    }
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(BadInputWalkTest, ValuesAtTheEdgesNeverFailTheServer) {
  for (const auto& [name, p] : procedures_.all()) {
    SCOPED_TRACE(name);
    for (const ArgSpec& spec : p.args) {
      SCOPED_TRACE(spec.name);
      for (const auto& [what, value] : ToleratedShapes()) {
        SCOPED_TRACE(what);
        const auto text = value(spec);
        if (!text) continue;
        const auto r = Send("/rest/v1/rpc/" + name, BodyWith(p, spec.name, *text));
        EXPECT_LT(r.status, 500) << r.body.substr(0, 200);
        if (r.status >= 400) {
          EXPECT_TRUE(r.json()["code"].is_string()) << r.body.substr(0, 200);
        }
        ExpectServing();
      }
    }
  }
}

TEST_P(BadInputWalkTest, EveryTableRefusesHostileQueries) {
  for (const auto& [name, table] : tables_.all()) {
    SCOPED_TRACE(name);
    const std::string column = table.columns.front().name;
    std::string repeated = column;
    for (int i = 0; i < 2000; ++i) repeated += "," + column;
    const struct {
      std::string query;
      std::string failure;
    } kCases[] = {
        {"select=" + repeated, "BAD_ARG:select"},
        {"select=" + column + "&" + column + "=eq.a%00b", "BAD_ARG:" + column},
        {"select=" + column + "&" + column + "=eq.%C3%28", "BAD_ARG:" + column},
        {"limit=9223372036854775808", "BAD_ARG:limit"},
        {"order=" + column + ".sideways", "BAD_ARG:order"},
        {"no_such_column=eq.1", "BAD_ARG:no_such_column"},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.query.substr(0, 80));
      const auto r = server().http().Send("GET", "/rest/v1/" + name + "?" + c.query, "",
                                          {"Authorization: Bearer " + admin_.access_token});
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json().value("message", ""), c.failure) << r.body;
      ExpectServing();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, BadInputWalkTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
