// Test support for the read procedures: two approved users and a small set of items arranged
// straight in the store, with the helpers the suites share.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server::testing {

// Fixed ids, so failures name the item.
namespace ids {
inline const std::string kProject = "00000000-0000-4000-8000-000000000001";
inline const std::string kTask = "00000000-0000-4000-8000-000000000002";
inline const std::string kDoneTask = "00000000-0000-4000-8000-000000000003";
inline const std::string kHiddenNote = "00000000-0000-4000-8000-000000000004";
inline const std::string kEvent = "00000000-0000-4000-8000-000000000005";
inline const std::string kOldEvent = "00000000-0000-4000-8000-000000000006";
inline const std::string kTrashedNote = "00000000-0000-4000-8000-000000000007";
inline const std::string kLooseNote = "00000000-0000-4000-8000-000000000008";
inline const std::string kContact = "00000000-0000-4000-8000-000000000009";
inline const std::string kNestedContact = "00000000-0000-4000-8000-00000000000a";
// Bob's: one shared with Ann as a reader, one private, one nested privately into Ann's contact.
inline const std::string kSharedNote = "00000000-0000-4000-8000-0000000000b1";
inline const std::string kBobsNote = "00000000-0000-4000-8000-0000000000b2";
inline const std::string kUnknown = "00000000-0000-4000-8000-0000000000ff";
}  // namespace ids

class ReadTest : public ServerTest {
 protected:
  void SetUp() override;

  // Arranges the items above: Ann's project holds the task, the done task and the hidden note;
  // the trashed note belonged to the project; the nested contact sits privately in the contact
  // and attends the event; Bob shares a note with Ann and keeps one to himself.
  void ArrangeItems();

  // Inserts an item owned by `owner`, created `minute` minutes after 2026-12-01T00:00Z.
  void Item(const std::string& id, const std::string& type, const std::string& owner, int minute,
            const nlohmann::json& body = nlohmann::json::object(), const std::string& title = "");
  void Link(const std::string& from, const std::string& to, const std::string& kind,
            const std::string& by);
  void Grant(const std::string& item, const std::string& user, const std::string& state, int level,
             const std::string& by = "");
  void SetState(const std::string& user, const std::string& item, const std::string& column,
                const Param& value);

  // Calls a procedure as the user; fails the test unless it answers 200.
  nlohmann::json Call(const SignedIn& user, const std::string& name, const nlohmann::json& args);
  // The error message of a call that must fail.
  std::string Error(const SignedIn& user, const std::string& name, const nlohmann::json& args);

  SignedIn ann_, bob_;
};

}  // namespace korvalen::server::testing
