/*
 * Carries out the operator commands: it lists the users as tab-separated text, or approves or
 * promotes one user found by email. RunAdminCommand picks the command by its first word and the
 * exact number of words, and both updates go through UpdateByEmail. Results go to out, while
 * failures and the usage text go to err.
 */
#include "korvalen/server/app/admin_cli.h"

#include "korvalen/server/auth/session.h"

namespace korvalen::server {
namespace {

constexpr const char* kUsage =
    "usage: korvalen-server admin list-users | approve <email> | make-admin <email>\n";

int UpdateByEmail(Database& db, const std::string& sql, const std::string& email, std::ostream& out,
                  std::ostream& err, const char* done) {
  int64_t changed = 0;
  const Status st = db.Run(TxMode::kWrite, [&](Tx& tx) {
    changed = tx.Exec(sql, {Lower(Trim(email))});
    return Status::Ok();
  });
  if (!st.ok()) {
    err << "failed: " << st.message() << "\n";
    return 1;
  }
  if (changed == 0) {
    err << "no user with the email " << email << "\n";
    return 1;
  }
  out << done << " " << email << "\n";
  return 0;
}

}  // namespace

int RunAdminCommand(Database& db, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
  if (args.size() == 1 && args[0] == "list-users") {
    // Filled inside the transaction and printed after it has ended, so slow output does not hold
    // the transaction open.
    Rows rows;
    const Status st = db.Run(TxMode::kRead, [&](Tx& tx) {
      rows = tx.Query(
          "SELECT id, email, display_name, approved, is_admin, email_confirmed_at, created_at, "
          "deleted_at FROM users ORDER BY created_at, email");
      return Status::Ok();
    });
    if (!st.ok()) {
      err << "failed: " << st.message() << "\n";
      return 1;
    }
    out << "id\temail\tdisplay_name\tapproved\tadmin\tconfirmed\tcreated_at\tdeleted_at\n";
    for (const Row& r : rows) {
      // The indexes follow the column order of the SELECT, so the query, the header line and this
      // row must change together.
      out << r.Text(0) << "\t" << r.Text(1) << "\t" << r.Opt(2).value_or("-") << "\t"
          << (r.Bool(3) ? "yes" : "no") << "\t" << (r.Bool(4) ? "yes" : "no") << "\t"
          << (r.IsNull(5) ? "no" : "yes") << "\t" << r.Text(6) << "\t" << r.Opt(7).value_or("-")
          << "\n";
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "approve") {
    return UpdateByEmail(db,
                         "UPDATE users SET approved = 1, approved_via = COALESCE(approved_via, "
                         "'admin') WHERE email = ?",
                         args[1], out, err, "approved");
  }
  if (args.size() == 2 && args[0] == "make-admin") {
    // Approves as well, so no separate approve is needed. COALESCE keeps an approved_via value
    // that is already there.
    return UpdateByEmail(db,
                         "UPDATE users SET is_admin = 1, approved = 1, approved_via = "
                         "COALESCE(approved_via, 'admin') WHERE email = ?",
                         args[1], out, err, "administrator now:");
  }
  err << kUsage;
  return 2;
}

}  // namespace korvalen::server
