// A suite fixture for the item procedures: signed-in users, calls, items and grants, and a
// fingerprint of every item table to show that a refused call changed nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <string>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server::testing {

class ItemsTest : public ServerTest {
 protected:
  using json = nlohmann::json;

  // A signed-up, approved user.
  SignedIn User(const std::string& name) {
    SignedIn u = server().SignUpConfirmed(name + "@example.com");
    server().Approve(u.user_id);
    return u;
  }

  HttpResult Call(const SignedIn& u, const std::string& name, const json& args,
                  const std::vector<std::string>& headers = {}) {
    return server().Rpc(name, args, u.access_token, headers);
  }

  // The answer of a call that must succeed.
  json Ok(const SignedIn& u, const std::string& name, const json& args,
          const std::vector<std::string>& headers = {}) {
    const HttpResult r = Call(u, name, args, headers);
    EXPECT_EQ(r.status, 200) << name << " " << args.dump() << ": " << r.body;
    return r.json();
  }

  // The failure message ("CODE[:detail]") of a call that must fail.
  std::string Fails(const SignedIn& u, const std::string& name, const json& args) {
    const HttpResult r = Call(u, name, args);
    EXPECT_NE(r.status, 200) << name << " " << args.dump() << " succeeded: " << r.body;
    const json j = r.json();
    return j.is_object() && j.contains("message") ? j["message"].get<std::string>() : r.body;
  }

  std::string NewId() { return random_.Uuid(); }

  // A new item of the user's; returns its id.
  std::string Item(const SignedIn& u, const std::string& type, const std::string& title = "") {
    const std::string id = NewId();
    const std::string name = title.empty() ? type + " " + id : title;
    if (type == "tag") {
      Ok(u, "create_tag", {{"p_id", id}, {"p_name", name.substr(0, 40)}});
    } else {
      Ok(u, "create_item", {{"p_id", id}, {"p_type", type}, {"p_title", name}});
    }
    return id;
  }

  // Gives the user accepted access to the item (offers come with sharing).
  void Grant(const std::string& item_id, const SignedIn& u, int level) {
    Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
        "VALUES (?, ?, 'accepted', ?, '', '2026-12-16T06:00:00.000Z', "
        "'2026-12-16T06:00:00.000Z')",
        {item_id, u.user_id, level});
  }

  // Every row of every item table, as text.
  std::string Fingerprint() {
    std::string out;
    for (const char* sql :
         {"SELECT id, type, title, icon, version, updated_at, details, body, rev, trashed_at "
          "FROM items ORDER BY id",
          "SELECT from_id, to_id, kind FROM relations ORDER BY from_id, to_id, kind",
          "SELECT item_id, user_id, state, level FROM item_access ORDER BY item_id, user_id, "
          "state",
          "SELECT user_id, item_id, hidden, seen_version, seen_comment_version, trash_unseen "
          "FROM user_item_state ORDER BY user_id, item_id",
          "SELECT COUNT(*) FROM item_history", "SELECT id, trashed_at FROM inbox_entries",
          "SELECT calendar_id, url_sealed, refresh_hours, next_at, paused FROM feeds ORDER BY "
          "calendar_id"}) {
      for (const Row& r : Sql(sql)) {
        for (size_t i = 0; i < r.size(); ++i) out += r.Opt(i).value_or("<null>") + "|";
        out += "\n";
      }
    }
    return out;
  }

  // The "item" notices since the last call, as user id -> ids of the items announced.
  std::map<std::string, std::vector<std::string>> ItemNoticesByUser(std::string* origin = nullptr) {
    std::map<std::string, std::vector<std::string>> out;
    for (const Notice& n : server().notices().Take()) {
      if (n.event != "item") continue;
      for (const auto& u : n.user_ids) {
        for (const auto& e : n.payload["items"]) {
          out[u].push_back(e["id"]);
          if (origin) *origin = e["origin"];
        }
      }
    }
    return out;
  }

 private:
  SystemRandom random_;
};

}  // namespace korvalen::server::testing
