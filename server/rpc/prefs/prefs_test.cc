// set_pref and the user_prefs table.
#include <gtest/gtest.h>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;

class PrefsTest : public ServerTest {};

TEST_P(PrefsTest, SetPrefStoresAnyJsonAndOverwrites) {
  const auto ann = server().SignUpConfirmed("ann@example.com");
  const json kValues[] = {"dark",
                          1,
                          2.5,
                          true,
                          nullptr,
                          json::array({"mail", "tag"}),
                          json{{"tasks", {{"narrow", true}}}},
                          "Жук \"quoted\" 'single'"};
  for (const json& v : kValues) {
    SCOPED_TRACE(v.dump());
    ASSERT_EQ(server()
                  .Rpc("set_pref", {{"p_key", "layout.folded"}, {"p_value", v}}, ann.access_token)
                  .status,
              200);
    const auto rows = server().http().Send("GET", "/rest/v1/user_prefs?select=key,value", "",
                                           {"Authorization: Bearer " + ann.access_token});
    EXPECT_EQ(rows.json(), json::array({{{"key", "layout.folded"}, {"value", v}}}));
  }
}

TEST_P(PrefsTest, RepeatedWriteIsHarmless) {
  const auto ann = server().SignUpConfirmed("ann@example.com");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(server()
                  .Rpc("set_pref", {{"p_key", "ui.mode"}, {"p_value", "dark"}}, ann.access_token,
                       {"x-korvalen-window: 7d4f", "x-acted-at: 2026-12-16T05:41:17.123Z"})
                  .status,
              200);
  }
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM user_prefs")[0].Int(0), 1);
  EXPECT_EQ(Sql("SELECT last_action_at FROM users")[0].Text(0), "2026-12-16T05:41:17.123Z");
}

INSTANTIATE_TEST_SUITE_P(Stores, PrefsTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
