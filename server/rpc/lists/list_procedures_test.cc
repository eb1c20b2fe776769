// get_list and set_list on both stores: rights, versions, rows stored as sent, the summary, and
// the limits, the request body's included.
#include "items/items_test_support.h"
#include "korvalen/lists/list_rows.h"
#include "korvalen/model/bounded_json.h"

namespace korvalen::server::testing {
namespace {

using nlohmann::json;

class ListProceduresTest : public ItemsTest {
 protected:
  // The title matters: a later test checks that saving rows alone leaves "Groceries" in place.
  std::string List(const SignedIn& u) { return Item(u, "list", "Groceries"); }

  static json Row(const std::string& id, const std::string& text = "milk", bool done = false) {
    return {{"id", id}, {"text", text}, {"done", done}};
  }

  // n rows of `text` with ids of 5 characters and a priority, as the editor writes them.
  static json Rows(size_t n, const std::string& text) {
    json rows = json::array();
    for (size_t i = 0; i < n; ++i) {
      // Counting from 10000 and cutting the first digit pads the number: i = 0 gives r0000, i =
      // 999 gives r0999. Ids stay distinct up to 10 000 rows; beyond that they would repeat and
      // trip the duplicate check.
      json row = Row("r" + std::to_string(10000 + i).substr(1), text);
      row["priority"] = 2;
      rows.push_back(std::move(row));
    }
    return rows;
  }

  json SetList(const std::string& id, const json& rows, const json& title = nullptr) {
    // The null version skips the stale check, so these saves pass whatever version the list has
    // reached. Tests about versions write their arguments out by hand.
    return {{"p_id", id}, {"p_expected_version", nullptr}, {"p_rows", rows}, {"p_title", title}};
  }

  // The raw answer of set_list sent as the given body text.
  HttpResult SendSetList(const SignedIn& u, const std::string& body) {
    return server().http().Send(
        "POST", "/rest/v1/rpc/set_list", body,
        {"Content-Type: application/json", "Authorization: Bearer " + u.access_token});
  }

  // The column name is pasted into the SQL, so pass a literal here; the id is bound.
  json Stored(const std::string& id, const char* column) {
    return model::ReadStoredJson(
        Sql(std::string("SELECT ") + column + " FROM items WHERE id = ?", {id})[0].Text(0));
  }
};

TEST_P(ListProceduresTest, ReadersReadEditorsSaveStrangersSeeNothing) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string list = List(ann);
  const json rows = json::array({Row("a2b3c")});
  // set_list answers with the new version: a fresh list is at 1, so its first save gives 2.
  EXPECT_EQ(Ok(ann, "set_list", SetList(list, rows)), 2);

  const std::string before = Fingerprint();
  EXPECT_EQ(Fails(bob, "get_list", {{"p_id", list}}), "NOT_FOUND");
  EXPECT_EQ(Fails(bob, "set_list", SetList(list, rows)), "NOT_FOUND");
  Grant(list, bob, 1);
  EXPECT_EQ(Ok(bob, "get_list", {{"p_id", list}}), json({{"rows", rows}, {"version", 2}}));
  // With level 1 bob sees the list, so the refusal is now FORBIDDEN, no longer NOT_FOUND.
  EXPECT_EQ(Fails(bob, "set_list", SetList(list, json::array())), "FORBIDDEN");
  Sql("UPDATE item_access SET level = 3 WHERE user_id = ?", {bob.user_id});
  EXPECT_EQ(Ok(bob, "set_list", SetList(list, json::array())), 3);
  EXPECT_NE(Fingerprint(), before);

  // In the trash the owner still reads the list; nobody else does, and nobody saves it.
  Ok(ann, "trash_items", {{"p_ids", {list}}});
  // Still 3: moving a list to the trash does not raise its version.
  EXPECT_EQ(Ok(ann, "get_list", {{"p_id", list}})["version"], 3);
  EXPECT_EQ(Fails(bob, "get_list", {{"p_id", list}}), "NOT_FOUND");
  EXPECT_EQ(Fails(ann, "set_list", SetList(list, rows)), "TRASHED");

  const std::string note = Item(ann, "note");
  EXPECT_EQ(Fails(ann, "get_list", {{"p_id", note}}), "BAD_TYPE:note");
  EXPECT_EQ(Fails(ann, "set_list", SetList(note, rows)), "BAD_TYPE:note");
  EXPECT_EQ(Fails(ann, "get_list", {{"p_id", "not-a-uuid"}}), "BAD_ARG:p_id");
}

TEST_P(ListProceduresTest, RowsAreStoredAsSentWithTheSummaryHistoryAndNotices) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string list = List(ann);
  Grant(list, bob, 1);
  EXPECT_EQ(Ok(ann, "get_list", {{"p_id", list}}), json({{"rows", json::array()}, {"version", 1}}));
  server().notices().Take();
  // Rows the editor would not write itself: a negative and a null priority, an unknown color and a
  // nested meta. All must come back unchanged, so a check that tidied rows while saving would fail
  // here.
  const json rows = json::array(
      {{{"id", "a2b3c"}, {"text", "milk"}, {"done", true}, {"priority", -7}, {"color", "red"}},
       {{"id", "d4e5f"}, {"text", "eggs"}, {"done", false}, {"important", true}},
       {{"id", "g6h7i"},
        {"text", "Хлеб"},
        {"done", true},
        {"priority", nullptr},
        {"meta", {{"by", "x"}, {"tags", {1, 2}}}}}});
  EXPECT_EQ(Ok(ann, "set_list",
               {{"p_id", list}, {"p_expected_version", 1}, {"p_rows", rows}, {"p_title", nullptr}}),
            2);
  EXPECT_EQ(Ok(bob, "get_list", {{"p_id", list}}), json({{"rows", rows}, {"version", 2}}));
  // The details column holds the summary and nothing else; the rows are not in it. Two of the
  // three rows are done.
  EXPECT_EQ(Stored(list, "details"), json({{"total", 3}, {"done", 2}}));
  EXPECT_EQ(Sql("SELECT title FROM items WHERE id = ?", {list})[0].Text(0), "Groceries");
  const auto notices = ItemNoticesByUser();
  EXPECT_EQ(notices.count(ann.user_id), 1u);
  // Bob is only a reader, yet he is told of the change as well.
  EXPECT_EQ(notices.count(bob.user_id), 1u);

  // The same save again changes nothing; a new title alone is an edit.
  EXPECT_EQ(Ok(ann, "set_list", SetList(list, rows)), 2);
  // The version moves from 2 to 3 for the title alone, since the rows are the same as before.
  EXPECT_EQ(Ok(ann, "set_list", SetList(list, rows, "Shop")), 3);
  EXPECT_EQ(Sql("SELECT title FROM items WHERE id = ?", {list})[0].Text(0), "Shop");
  const auto history =
      Sql("SELECT what FROM item_history WHERE item_id = ? ORDER BY at, pos", {list});
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2].Text(0), "updated");
  // The row reader gives the client's view of the stored rows.
  EXPECT_EQ(lists::ReadListRows(rows)[1]["priority"], 3);
}

TEST_P(ListProceduresTest, AStaleVersionChangesNothing) {
  const auto ann = User("ann");
  const std::string list = List(ann);
  Ok(ann, "set_list", SetList(list, json::array({Row("a2b3c")})));
  const std::string before = Fingerprint();
  // The save above brought the list to version 2, so an edit based on 1 is stale. The failure
  // carries the current version after the colon.
  EXPECT_EQ(Fails(ann, "set_list",
                  {{"p_id", list}, {"p_expected_version", 1}, {"p_rows", json::array()}}),
            "STALE_VERSION:2");
  EXPECT_EQ(Fingerprint(), before);
}

TEST_P(ListProceduresTest, LimitsOfRowsTextsAndTheRequestBody) {
  const auto ann = User("ann");
  const std::string list = List(ann);
  std::string cyrillic;  // 500 units, 1 000 bytes
  for (int i = 0; i < 500; ++i) cyrillic += "ж";
  json past_size = Rows(1, "x");
  // The empty pad goes in first so that its key and quotes are already counted in the dump. The
  // next line then adds exactly the missing bytes: with a limit of 100 and a dump of 60, 41
  // letters would give 101.
  past_size[0]["pad"] = "";
  past_size[0]["pad"] = std::string(lists::kMaxListRowsJson + 1 - past_size.dump().size(), 'x');
  const struct {
    const char* what;
    json rows;
    json title;
    std::string failure;  // "" when saved
  } kCases[] = {
      {"1 000 rows", Rows(1000, "x"), nullptr, ""},
      {"1 001 rows", Rows(1001, "x"), nullptr, "BAD_LIST_ROWS_COUNT:1001:1000"},
      {"500 units", Rows(1, std::string(500, 'x')), nullptr, ""},
      {"501 units", Rows(1, std::string(501, 'x')), nullptr, "BAD_LIST_ROWS_TEXT:501:500"},
      {"4 MiB of rows and a byte", past_size, nullptr, "BAD_LIST_ROWS_SIZE"},
      {"1 000 rows of 500 Cyrillic units", Rows(1000, cyrillic), "Большой список", ""},
      {"duplicate ids", json::array({Row("a"), Row("a")}), nullptr, "BAD_LIST_ROWS:dup_id"},
      {"a title too long", Rows(1, "x"), std::string(301, 'x'), "BAD_ARG:p_title"},
      {"rows not sent", nullptr, nullptr, "BAD_LIST_ROWS:shape"},
  };
  // All cases save to the same list, one after another. A refused case must leave it as the last
  // saved case did, which the fingerprint taken at the start of each round checks.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string before = Fingerprint();
    const json args = SetList(list, c.rows, c.title);
    if (c.failure.empty()) {
      Ok(ann, "set_list", args);
      EXPECT_EQ(Ok(ann, "get_list", {{"p_id", list}})["rows"], c.rows);
    } else {
      EXPECT_EQ(Fails(ann, "set_list", args), c.failure);
      EXPECT_EQ(Fingerprint(), before);
    }
  }
  // The large body is set_list's alone: the 1.06 MB list is more than any other call takes.
  const std::string large = SetList(list, Rows(1000, cyrillic)).dump();
  // Guards the 413 below, which would prove nothing with a smaller body. The margin is thin: a row
  // is 1 000 bytes of text and about 51 of keys, id and punctuation, so 1000 rows make some 1 051
  // 000 bytes against 1 048 576. Dropping the priority from Rows would already fall short.
  ASSERT_GT(large.size(), size_t{1} << 20);
  const auto other = server().http().Send(
      "POST", "/rest/v1/rpc/update_item", large,
      {"Content-Type: application/json", "Authorization: Bearer " + ann.access_token});
  EXPECT_EQ(other.status, 413);
  // Past set_list's own limit: its rows and 64 KiB beside them.
  const std::string past_body =
      SetList(list, Rows(1, std::string(lists::kMaxListRowsJson + (80 << 10), 'x'))).dump();
  // The text alone is 80 KiB over the rows' limit, more than the 64 KiB allowance, so the body is
  // turned away by its size and the row checks never get to answer BAD_LIST_ROWS_SIZE.
  const auto r = SendSetList(ann, past_body);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(r.json().value("message", "").starts_with("PAYLOAD_TOO_LARGE:")) << r.body;
  // The same raw request with a small body succeeds, so the 413 above came from the size and not
  // from the way it was sent.
  EXPECT_EQ(SendSetList(ann, SetList(list, Rows(2, "x")).dump()).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, ListProceduresTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
