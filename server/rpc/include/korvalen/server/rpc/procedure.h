// Remote procedures: each is registered once with what it needs of the caller, its arguments
// and its body. The gate (rpc_api.h) checks the needs and the arguments before any body runs,
// so no body checks sign-in, approval, the second factor or administrator rights by itself.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/auth/session.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

// What a procedure needs of its caller, each level including the ones before it.
enum class Need {
  kNone,    // anyone with the API key, signed in or not
  kUser,    // a live session, whatever the account's state
  kActive,  // an approved account, also during its deletion period
  kMember,  // an approved account that is not being deleted
  kAdmin,   // a member who is an administrator
};

enum class ArgType { kString, kInteger, kBoolean, kStringList, kAny };

struct ArgSpec {
  std::string name;  // "p_..."
  ArgType type;
  bool required = false;      // null or absent is refused
  size_t max_length = 10000;  // strings and list entries, in UTF-16 code units
};

// What a procedure body sees. REQUIRES: used only during the call that made it.
struct CallContext {
  Tx& tx;
  Services& services;
  const std::optional<Caller>& caller;
  const std::optional<AccountState>& account;
  const nlohmann::json& args;         // every declared argument present; null when not sent
  const std::string& window;          // x-korvalen-window of the request, "" when absent
  std::optional<TimePoint> acted_at;  // x-acted-at of the request
  std::vector<Notice> notices;        // published once the transaction has committed

  // REQUIRES: the procedure's need is at least kUser.
  const std::string& user_id() const { return caller->user_id; }
  TimePoint now() const { return services.clock.Now(); }
  // The string argument, or nullopt when it is null.
  std::optional<std::string> OptString(const std::string& name) const;
  // REQUIRES: the argument is declared required with type kString.
  std::string String(const std::string& name) const { return args.at(name).get<std::string>(); }
  // Queues a notice to the given users, with this request's window as origin.
  void Publish(std::vector<std::string> user_ids, std::string event, nlohmann::json payload);
};

// The procedure's answer, or a failure "CODE[:detail]" (see docs/backend-api.md for the codes).
using ProcedureBody = std::function<Result<nlohmann::json>(CallContext&)>;
// The same, answering with the JSON text it wrote itself: for answers too large to build as a
// JSON tree first (whole listings, the bundle).
using ProcedureTextBody = std::function<Result<std::string>(CallContext&)>;

struct Procedure {
  std::string name;
  Need need = Need::kMember;
  TxMode mode = TxMode::kRead;
  std::vector<ArgSpec> args = {};
  ProcedureBody body = {};  // exactly one of body and text_body is set
  // Callable at "aal1" by a user with a verified second factor (the backup-code sign-in).
  bool allow_aal1 = false;
  // When set: an argument naming a user; a value other than null or the caller needs an
  // administrator.
  std::string admin_unless_self = {};
  ProcedureTextBody text_body = {};
  // Bytes of request body the procedure takes when that is more than the server's limit; 0 for
  // the server's. Only for procedures whose arguments are large by nature.
  size_t body_limit = 0;
};

class ProcedureRegistry {
 public:
  // REQUIRES: name not registered yet.
  void Add(Procedure procedure);
  // nullptr when unknown.
  const Procedure* Find(const std::string& name) const;
  const std::map<std::string, Procedure>& all() const { return procedures_; }

 private:
  std::map<std::string, Procedure> procedures_;
};

}  // namespace korvalen::server
