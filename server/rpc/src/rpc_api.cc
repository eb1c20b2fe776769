#include "korvalen/server/rpc/rpc_api.h"

#include <limits>
#include <set>

#include "korvalen/model/bounded_json.h"
#include "korvalen/model/text.h"
#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

constexpr int64_t kMaxTableRows = 10000;

// Text a store keeps as it came: valid UTF-8 (PostgreSQL refuses anything else) without NUL
// characters (which PostgreSQL cannot hold and its client library would cut the text at).
bool StorableText(std::string_view text, size_t max_length) {
  const auto n = model::Utf16Length(text);
  return n && *n <= max_length && text.find('\0') == std::string_view::npos;
}

bool FitsLength(const json& v, size_t max) {
  return StorableText(v.get_ref<const std::string&>(), max);
}

// An integer the stores' 64-bit columns hold: the parser reads 2^63 and above as unsigned.
bool FitsInt64(const json& v) {
  return v.is_number_integer() &&
         (!v.is_number_unsigned() ||
          v.get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()});
}

bool TypeMatches(const ArgSpec& spec, const json& v) {
  switch (spec.type) {
    case ArgType::kString:
      return v.is_string() && FitsLength(v, spec.max_length);
    case ArgType::kInteger:
      return FitsInt64(v);
    case ArgType::kBoolean:
      return v.is_boolean();
    case ArgType::kStringList:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_string() || !FitsLength(e, spec.max_length)) return false;
      }
      return true;
    case ArgType::kAny:
      return true;
  }
  return false;
}

// The declared arguments, moved out of `sent`, with null for each one not sent; the first bad
// one fails as "BAD_ARG:<name>" (unknown, missing, null when required, wrong type, too long,
// or text a store cannot keep).
Result<json> CheckArgs(const Procedure& p, json& sent) {
  json args = json::object();
  for (const auto& [name, value] : sent.items()) {
    bool known = false;
    for (const ArgSpec& spec : p.args) known |= spec.name == name;
    if (!known) return Status("BAD_ARG", name);
  }
  for (const ArgSpec& spec : p.args) {
    const auto it = sent.find(spec.name);
    if (it == sent.end() || it->is_null()) {
      if (spec.required) return Status("BAD_ARG", spec.name);
      args[spec.name] = nullptr;
    } else if (!TypeMatches(spec, *it)) {
      return Status("BAD_ARG", spec.name);
    } else {
      args[spec.name] = std::move(*it);
    }
  }
  return args;
}

// The gate: what the procedure needs of the caller, checked before its body.
Status Gate(const Procedure& p, const std::optional<Caller>& caller,
            const std::optional<AccountState>& account, const json& args) {
  if (p.need == Need::kNone) return Status::Ok();
  if (!caller) return Status("UNAUTHORIZED", "sign-in required");
  if (!account) return Status("UNAUTHORIZED", "session ended");
  if (account->mfa_enabled && caller->aal != "aal2" && !p.allow_aal1) {
    return Status("MFA_REQUIRED");
  }
  if (p.need >= Need::kActive && !account->approved) return Status("NOT_APPROVED");
  if (p.need >= Need::kMember && account->deleted) return Status("FORBIDDEN", "account_deleted");
  if (p.need >= Need::kAdmin && !account->is_admin) return Status("FORBIDDEN");
  if (!p.admin_unless_self.empty()) {
    const json& target = args.at(p.admin_unless_self);
    if (!target.is_null() && target != caller->user_id && !account->is_admin) {
      return Status("FORBIDDEN");
    }
  }
  return Status::Ok();
}

json Cell(const Row& row, size_t i, ColumnKind kind) {
  if (row.IsNull(i)) return nullptr;
  switch (kind) {
    case ColumnKind::kText:
      return row.Text(i);
    case ColumnKind::kInteger:
      return row.Int(i);
    case ColumnKind::kBoolean:
      return row.Bool(i);
    case ColumnKind::kJson:
      return model::ReadStoredJson(row.Text(i));
  }
  return nullptr;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  while (true) {
    const size_t at = s.find(sep);
    out.emplace_back(Trim(s.substr(0, at)));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

int HttpStatusOf(const std::string& code) {
  if (code == "UNAUTHORIZED" || code == "JWT_EXPIRED") return 401;
  if (code == "FORBIDDEN" || code == "NOT_APPROVED" || code == "MFA_REQUIRED") return 403;
  if (code == "NOT_FOUND" || code == "UNKNOWN_PROCEDURE" || code == "UNKNOWN_TABLE") return 404;
  if (code == "CONFLICT") return 409;
  if (code == "TOO_MANY" || code == "RATE_LIMITED") return 429;
  if (code == "INTERNAL") return 500;
  if (code == "STORE_UNAVAILABLE") return 503;
  return 400;
}

HttpResponse RpcError(const Status& status) {
  return HttpResponse::Json(HttpStatusOf(status.code()), {{"code", status.code()},
                                                          {"message", status.message()},
                                                          {"details", nullptr},
                                                          {"hint", nullptr}});
}

RpcApi::RpcApi(Services& services, const ProcedureRegistry& procedures, const TableRegistry& tables)
    : s_(services), procedures_(procedures), tables_(tables) {}

HttpResponse RpcApi::Call(const HttpRequest& r, const std::string& name) {
  const Procedure* p = procedures_.Find(name);
  if (!p) return RpcError(Status("UNKNOWN_PROCEDURE", name));
  auto sent = r.body.empty() ? Result<json>(json::object())
                             : model::ParseBoundedJson(r.body, model::kMessageBounds);
  if (!sent.ok()) return RpcError(sent.status());
  if (!sent->is_object()) return RpcError(Status("BAD_JSON", "the body must be one JSON object"));
  auto caller = ReadCaller(r, s_);
  if (!caller.ok()) return RpcError(caller.status());
  auto args = CheckArgs(*p, *sent);
  if (!args.ok()) return RpcError(args.status());
  std::optional<TimePoint> acted_at;
  if (const std::string& h = r.Header("x-acted-at"); !h.empty()) {
    acted_at = ParseTime(h);
    if (!acted_at) return RpcError(Status("BAD_ARG", "x-acted-at"));
  }
  const std::string& window = r.Header("x-korvalen-window");
  if (window.size() > 64) return RpcError(Status("BAD_ARG", "x-korvalen-window"));

  std::string answer;
  std::vector<Notice> notices;
  const Status st = s_.db.Run(p->mode, [&](Tx& tx) -> Status {
    std::optional<AccountState> account;
    if (*caller) account = LoadAccountState(tx, **caller);
    if (Status gate = Gate(*p, *caller, account, *args); !gate.ok()) return gate;
    CallContext ctx{tx, s_, *caller, account, *args, window, acted_at, {}};
    if (p->text_body) {
      auto text = p->text_body(ctx);
      if (!text.ok()) return text.status();
      answer = std::move(*text);
    } else {
      auto result = p->body(ctx);
      if (!result.ok()) return result.status();
      answer = result->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (p->mode == TxMode::kWrite && *caller && account) {
      tx.Exec("UPDATE users SET last_action_at = ? WHERE id = ?",
              {FormatTime(acted_at.value_or(ctx.now())), (*caller)->user_id});
    }
    notices = std::move(ctx.notices);
    return Status::Ok();
  });
  if (!st.ok()) {
    // The arguments stay out of the log: they are the user's data.
    if (st.code() == "INTERNAL") LogError("procedure_failed", {{"procedure", p->name}});
    return RpcError(st);
  }
  for (Notice& n : notices) s_.publisher.Publish(std::move(n));
  HttpResponse response = HttpResponse::Json(200, nullptr);
  response.body = std::move(answer);
  return response;
}

HttpResponse RpcApi::ReadTable(const HttpRequest& r, const std::string& name) {
  const ReadableTable* t = tables_.Find(name);
  if (!t) return RpcError(Status("UNKNOWN_TABLE", name));
  auto caller = ReadCaller(r, s_);
  if (!caller.ok()) return RpcError(caller.status());
  const auto column = [&](const std::string& c) -> const TableColumn* {
    for (const TableColumn& col : t->columns) {
      if (col.name == c) return &col;
    }
    return nullptr;
  };
  // The SQL text is built only from the table's own column names; values go as parameters.
  std::vector<const TableColumn*> selected;
  const std::string* select = r.Query("select");
  if (!select || *select == "*") {
    for (const TableColumn& col : t->columns) selected.push_back(&col);
  } else {
    // Each column once, so a select list can never outgrow the table.
    std::set<const TableColumn*> seen;
    for (const std::string& c : Split(*select, ',')) {
      const TableColumn* col = column(c);
      if (!col || !seen.insert(col).second) return RpcError(Status("BAD_ARG", "select"));
      selected.push_back(col);
    }
  }
  std::string sql = "SELECT ";
  for (size_t i = 0; i < selected.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += selected[i]->name;
  }
  sql += " FROM " + (t->source.empty() ? t->name : "(" + t->source + ") AS " + t->name);
  sql += t->owner_column.empty() ? " WHERE 1 = 1" : " WHERE " + t->owner_column + " = ?";
  // The caller's id, set inside the transaction.
  const size_t user_params = t->source_user_params + (t->owner_column.empty() ? 0 : 1);
  Params params(user_params, nullptr);
  std::string order;
  int64_t limit = kMaxTableRows;
  for (const auto& [key, value] : r.query) {
    if (key == "select" || key == "apikey") continue;
    if (key == "limit") {
      try {
        limit = std::stoll(value);
      } catch (...) {
        return RpcError(Status("BAD_ARG", "limit"));
      }
      if (limit < 0 || limit > kMaxTableRows) return RpcError(Status("BAD_ARG", "limit"));
      continue;
    }
    if (key == "order") {
      const auto parts = Split(value, '.');
      const TableColumn* col = column(parts[0]);
      if (!col || parts.size() > 2 ||
          (parts.size() == 2 && parts[1] != "asc" && parts[1] != "desc")) {
        return RpcError(Status("BAD_ARG", "order"));
      }
      order =
          " ORDER BY " + col->name + (parts.size() == 2 && parts[1] == "desc" ? " DESC" : " ASC");
      continue;
    }
    const TableColumn* col = column(key);
    if (!col || !value.starts_with("eq.") || col->kind == ColumnKind::kJson) {
      return RpcError(Status("BAD_ARG", key));
    }
    const std::string v = value.substr(3);
    if (!StorableText(v, v.size())) return RpcError(Status("BAD_ARG", key));
    if (col->kind == ColumnKind::kBoolean) {
      if (v != "true" && v != "false") return RpcError(Status("BAD_ARG", key));
      params.emplace_back(v == "true");
    } else if (col->kind == ColumnKind::kInteger) {
      try {
        params.emplace_back(int64_t{std::stoll(v)});
      } catch (...) {
        return RpcError(Status("BAD_ARG", key));
      }
    } else {
      params.emplace_back(v);
    }
    sql += " AND " + col->name + " = ?";
  }
  sql += order + " LIMIT ?";
  params.emplace_back(limit);

  json rows = json::array();
  const Procedure gate_spec{t->name, t->need};
  const Status st = s_.db.Run(TxMode::kRead, [&](Tx& tx) -> Status {
    std::optional<AccountState> account;
    if (*caller) account = LoadAccountState(tx, **caller);
    if (Status gate = Gate(gate_spec, *caller, account, json::object()); !gate.ok()) return gate;
    for (size_t i = 0; i < user_params; ++i) params[i] = (*caller)->user_id;
    for (const Row& row : tx.Query(sql, params)) {
      json obj = json::object();
      for (size_t i = 0; i < selected.size(); ++i) {
        obj[selected[i]->name] = Cell(row, i, selected[i]->kind);
      }
      rows.push_back(std::move(obj));
    }
    return Status::Ok();
  });
  if (!st.ok()) {
    if (st.code() == "INTERNAL") LogError("table_read_failed", {{"table", t->name}});
    return RpcError(st);
  }
  return HttpResponse::Json(200, rows);
}

}  // namespace korvalen::server
