/*
 * Serves get_list to whoever sees the list and set_list to whoever may edit it. Both load the item
 * before looking at its type, so a hidden item answers NOT_FOUND and never reveals what it is. A
 * save builds the next record from the stored one and hands both to SaveEdit, whose result is the
 * answer.
 */
#include "lists/list_procedures.h"

#include "items/item_call.h"
#include "korvalen/lists/list_rows.h"
#include "korvalen/model/item_type.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
namespace it = model::item_type;

// A request of set_list carries its rows and a few short arguments beside them.
constexpr size_t kSetListBodyLimit = lists::kMaxListRowsJson + (64 << 10);

// A list saved without rows, or with something other than an array there, reads as empty instead
// of failing.
json StoredRows(const ItemRecord& item) {
  const auto rows = item.body.find("rows");
  return rows != item.body.end() && rows->is_array() ? *rows : json::array();
}

Result<json> GetList(CallContext& c) {
  auto id = IdArg(c, "p_id");
  if (!id.ok()) return id.status();
  const auto v = LoadVisibleItem(c.tx, c.user_id(), *id);
  if (!v) return Status("NOT_FOUND");
  if (v->item.type != it::kList) return Status("BAD_TYPE", v->item.type);
  return json{{"rows", StoredRows(v->item)}, {"version", v->item.version}};
}

Result<json> SetList(CallContext& c) {
  auto v = LoadForEdit(c);
  if (!v.ok()) return v.status();
  if (v->item.type != it::kList) return Status("BAD_TYPE", v->item.type);
  const json& rows = c.args.at("p_rows");
  const json& title = c.args.at("p_title");
  if (Status s = lists::CheckListEdit(rows, title); !s.ok()) return s;
  // Copied before v->item is moved into SaveEdit below, which needs the old and the new record
  // side by side.
  ItemRecord after = v->item;
  const lists::ListCounts counts = lists::CountListRows(rows);
  after.body["rows"] = rows;
  // The summary is recounted from the rows on every save, never taken from the caller, so the two
  // cannot drift apart.
  after.body["total"] = counts.total;
  after.body["done"] = counts.done;
  // A null title keeps the stored one.
  if (title.is_string()) after.title = title.get<std::string>();
  return SaveEdit(c, std::move(v->item), std::move(after));
}

}  // namespace

void RegisterListProcedures(ProcedureRegistry& procedures) {
  const ArgSpec id{"p_id", ArgType::kString, true, 36};
  procedures.Add({"get_list", Need::kMember, TxMode::kRead, {id}, GetList});
  // p_rows and p_title are checked by the shared rules, in their order; the title's length here
  // only keeps hostile sizes away from them.
  procedures.Add({.name = "set_list",
                  .need = Need::kMember,
                  .mode = TxMode::kWrite,
                  .args = {id,
                           {"p_expected_version", ArgType::kInteger},
                           {"p_rows", ArgType::kAny},
                           {"p_title", ArgType::kString, false, 1 << 20}},
                  .body = SetList,
                  .body_limit = kSetListBodyLimit});
}

}  // namespace korvalen::server
