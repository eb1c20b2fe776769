// The operator commands against a real store.
#include "korvalen/server/app/admin_cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using testing::ServerTest;

class AdminCliTest : public ServerTest {
 protected:
  // Empties both streams first, so each check sees only the output of the latest command.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunAdminCommand(server().app().database(), args, out_, err_);
  }
  std::ostringstream out_, err_;
};

TEST_P(AdminCliTest, ListsApprovesAndPromotesUsers) {
  server().SignUpConfirmed("admin@example.com");
  const auto bob = server().SignUpConfirmed("bob@example.com", "bob.smith");
  ASSERT_EQ(Run({"list-users"}), 0);
  // The columns after the name are approved, admin and confirmed: a confirmed sign-up alone does
  // not approve the user.
  EXPECT_NE(out_.str().find("bob@example.com\tbob.smith\tno\tno\tyes"), std::string::npos)
      << out_.str();

  // The space and the capitals check that the address is normalised before the lookup.
  EXPECT_EQ(Run({"approve", " Bob@Example.com"}), 0);
  // Uses the token issued before the approval, so the change must show without a new sign-in.
  EXPECT_EQ(
      server().Rpc("my_status", nlohmann::json::object(), bob.access_token).json()[0]["approved"],
      true);
  EXPECT_EQ(Run({"make-admin", "bob@example.com"}), 0);
  EXPECT_EQ(
      server().Rpc("my_status", nlohmann::json::object(), bob.access_token).json()[0]["is_admin"],
      true);

  EXPECT_EQ(Run({"approve", "nobody@example.com"}), 1);
  EXPECT_NE(err_.str().find("no user"), std::string::npos);
  // No command, a command without its email and an unknown word all count as bad usage.
  for (const auto& bad : std::vector<std::vector<std::string>>{{}, {"approve"}, {"drop-all"}}) {
    EXPECT_EQ(Run(bad), 2);
  }
}

// Repeats the test for each store in kStores, so the SQL has to work on all of them.
INSTANTIATE_TEST_SUITE_P(Stores, AdminCliTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
