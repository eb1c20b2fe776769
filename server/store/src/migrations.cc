#include "korvalen/server/store/migrations.h"

#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/log.h"
#include "store_internal.h"

namespace korvalen::server {
namespace {

// The users who see an item: those with an access row on it (the trash keeps its rows). An
// item's rows are gone once it is deleted, so deletions move the versions beforehand.
#define VIEWERS_MOVE(item)                                        \
  "UPDATE users SET data_version = data_version + 1 WHERE id IN " \
  "(SELECT user_id FROM item_access WHERE item_id = " item ");"
#define USER_MOVES(user) "UPDATE users SET data_version = data_version + 1 WHERE id = " user ";"

// clang-format off
constexpr std::string_view kSqliteDataVersionTriggers[] = {
    "CREATE TRIGGER items_insert_version AFTER INSERT ON items "
    "BEGIN " VIEWERS_MOVE("NEW.id") " END",
    "CREATE TRIGGER items_update_version AFTER UPDATE ON items "
    "BEGIN " VIEWERS_MOVE("NEW.id") " END",
    "CREATE TRIGGER items_delete_version BEFORE DELETE ON items "
    "BEGIN " VIEWERS_MOVE("OLD.id") " END",
    "CREATE TRIGGER access_insert_version AFTER INSERT ON item_access "
    "BEGIN " VIEWERS_MOVE("NEW.item_id") " END",
    "CREATE TRIGGER access_update_version AFTER UPDATE ON item_access "
    "BEGIN " USER_MOVES("OLD.user_id")
             VIEWERS_MOVE("OLD.item_id") VIEWERS_MOVE("NEW.item_id") " END",
    "CREATE TRIGGER access_delete_version AFTER DELETE ON item_access "
    "BEGIN " USER_MOVES("OLD.user_id") VIEWERS_MOVE("OLD.item_id") " END",
    "CREATE TRIGGER relations_insert_version AFTER INSERT ON relations "
    "BEGIN " VIEWERS_MOVE("NEW.from_id") VIEWERS_MOVE("NEW.to_id") " END",
    "CREATE TRIGGER relations_update_version AFTER UPDATE ON relations "
    "BEGIN " VIEWERS_MOVE("OLD.from_id") VIEWERS_MOVE("OLD.to_id")
             VIEWERS_MOVE("NEW.from_id") VIEWERS_MOVE("NEW.to_id") " END",
    "CREATE TRIGGER relations_delete_version AFTER DELETE ON relations "
    "BEGIN " VIEWERS_MOVE("OLD.from_id") VIEWERS_MOVE("OLD.to_id") " END",
    "CREATE TRIGGER state_insert_version AFTER INSERT ON user_item_state "
    "BEGIN " USER_MOVES("NEW.user_id") " END",
    "CREATE TRIGGER state_update_version AFTER UPDATE ON user_item_state "
    "BEGIN " USER_MOVES("OLD.user_id") USER_MOVES("NEW.user_id") " END",
    "CREATE TRIGGER state_delete_version AFTER DELETE ON user_item_state "
    "BEGIN " USER_MOVES("OLD.user_id") " END",
};
// clang-format on

#undef VIEWERS_MOVE
#undef USER_MOVES

// The same on PostgreSQL. The users' rows are locked in id order, so that two changes that
// move the same users' versions wait for each other rather than deadlock.
constexpr std::string_view kPostgresDataVersionTriggers[] = {
    R"sql(
CREATE FUNCTION bump_data_versions(user_ids TEXT[], item_ids TEXT[]) RETURNS void
LANGUAGE sql AS $$
  WITH targets AS (
    SELECT u.id FROM users u
    WHERE u.id IN (SELECT unnest(user_ids)
                   UNION SELECT a.user_id FROM item_access a WHERE a.item_id = ANY (item_ids))
    ORDER BY u.id FOR NO KEY UPDATE)
  UPDATE users SET data_version = data_version + 1 WHERE id IN (SELECT id FROM targets)
$$)sql",
    // In these functions OLD is null on an insert and NEW on a delete; their fields then read as
    // null, which the bump passes over.
    R"sql(
CREATE FUNCTION items_data_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM bump_data_versions(ARRAY[]::TEXT[], ARRAY[OLD.id, NEW.id]);
  RETURN OLD;  -- lets a delete go on; the after-trigger's answer is not read
END $$)sql",
    "CREATE TRIGGER items_change_version AFTER INSERT OR UPDATE ON items FOR EACH ROW EXECUTE "
    "FUNCTION items_data_version()",
    "CREATE TRIGGER items_delete_version BEFORE DELETE ON items FOR EACH ROW EXECUTE FUNCTION "
    "items_data_version()",
    R"sql(
CREATE FUNCTION access_data_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM bump_data_versions(ARRAY[OLD.user_id, NEW.user_id], ARRAY[OLD.item_id, NEW.item_id]);
  RETURN NULL;
END $$)sql",
    "CREATE TRIGGER access_change_version AFTER INSERT OR UPDATE OR DELETE ON item_access FOR "
    "EACH ROW EXECUTE FUNCTION access_data_version()",
    R"sql(
CREATE FUNCTION relations_data_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM bump_data_versions(ARRAY[]::TEXT[],
                             ARRAY[OLD.from_id, OLD.to_id, NEW.from_id, NEW.to_id]);
  RETURN NULL;
END $$)sql",
    "CREATE TRIGGER relations_change_version AFTER INSERT OR UPDATE OR DELETE ON relations FOR "
    "EACH ROW EXECUTE FUNCTION relations_data_version()",
    R"sql(
CREATE FUNCTION state_data_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM bump_data_versions(ARRAY[OLD.user_id, NEW.user_id], ARRAY[]::TEXT[]);
  RETURN NULL;
END $$)sql",
    "CREATE TRIGGER state_change_version AFTER INSERT OR UPDATE OR DELETE ON user_item_state FOR "
    "EACH ROW EXECUTE FUNCTION state_data_version()",
};

// Booleans are BIGINT 0/1 and times ISO 8601 text (fixed width, so text order is time order),
// which keeps every statement identical on both stores.
constexpr Migration kMigrations[] = {
    {1, "accounts", R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_confirmed_at TEXT,
  display_name TEXT,
  display_name_key TEXT UNIQUE,
  lang TEXT NOT NULL DEFAULT 'en',
  is_admin BIGINT NOT NULL DEFAULT 0,
  approved BIGINT NOT NULL DEFAULT 0,
  approved_via TEXT,
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  last_sign_in_at TEXT,
  last_action_at TEXT,
  trusted_only BIGINT NOT NULL DEFAULT 0,
  profile_item_id TEXT,
  profile_visibility TEXT NOT NULL DEFAULT 'granted',
  profile_searchable BIGINT NOT NULL DEFAULT 1,
  max_items BIGINT,
  max_storage_mb BIGINT,
  max_geo_daily BIGINT,
  max_geo_monthly BIGINT
);
CREATE TABLE legal_consents (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  version TEXT NOT NULL,
  accepted_at TEXT NOT NULL,
  via TEXT NOT NULL,
  PRIMARY KEY (user_id, kind, version)
);
CREATE TABLE email_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX email_tokens_user ON email_tokens(user_id, purpose);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  aal TEXT NOT NULL,
  method TEXT NOT NULL,
  created_at TEXT NOT NULL,
  refreshed_at TEXT NOT NULL,
  ended_at TEXT,
  user_agent TEXT,
  ip TEXT
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE mfa_factors (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friendly_name TEXT,
  secret_box TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_step BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX mfa_factors_user ON mfa_factors(user_id);
CREATE TABLE mfa_challenges (
  id TEXT PRIMARY KEY,
  factor_id TEXT NOT NULL REFERENCES mfa_factors(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  verified_at TEXT
);
CREATE TABLE mfa_recovery_codes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  used_at TEXT,
  PRIMARY KEY (user_id, code_hash)
);
CREATE TABLE attempt_locks (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,
  failures BIGINT NOT NULL,
  window_start TEXT NOT NULL,
  locked_until TEXT,
  PRIMARY KEY (user_id, purpose)
);
CREATE TABLE user_prefs (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE app_version_policy (
  platform TEXT PRIMARY KEY,
  min_version TEXT NOT NULL DEFAULT '',
  latest_version TEXT NOT NULL DEFAULT ''
);
CREATE TABLE login_tickets (
  ticket_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  name TEXT,
  user_agent TEXT,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE TABLE devices (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  name TEXT,
  user_agent TEXT,
  first_seen TEXT NOT NULL,
  first_ip TEXT,
  last_seen TEXT NOT NULL,
  last_ip TEXT,
  PRIMARY KEY (user_id, device_id)
);
CREATE TABLE sign_ins (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT,
  at TEXT NOT NULL,
  user_agent TEXT,
  ip TEXT
);
CREATE INDEX sign_ins_user ON sign_ins(user_id, at)
)sql"},
    // Items and what hangs on them. `details` is the summary lists need, `body` the full form;
    // `rev` rises with every change of either, `msg_rev` with every change of the comments.
    // Access levels are stored as ranks (reader 1 .. owner 4) so that MAX() compares them.
    {2, "items", R"sql(
CREATE TABLE items (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  title TEXT,
  icon TEXT,
  version BIGINT NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  details TEXT NOT NULL DEFAULT '{}',
  body TEXT NOT NULL DEFAULT '{}',
  rev BIGINT NOT NULL DEFAULT 1,
  msg_rev BIGINT NOT NULL DEFAULT 0,
  comment_version BIGINT NOT NULL DEFAULT 0,
  last_comment_at TEXT,
  ext TEXT,
  trashed_at TEXT,
  trashed_by TEXT REFERENCES users(id) ON DELETE SET NULL
);
CREATE INDEX items_trashed ON items(trashed_at);
CREATE TABLE relations (
  from_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  to_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (from_id, to_id, kind)
);
CREATE INDEX relations_to ON relations(to_id, kind);
CREATE TABLE item_access (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  state TEXT NOT NULL,
  level BIGINT NOT NULL,
  by_id TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (item_id, user_id, state, by_id)
);
CREATE INDEX item_access_user ON item_access(user_id, state, item_id);
CREATE TABLE user_item_state (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  hidden BIGINT NOT NULL DEFAULT 0,
  hidden_at TEXT,
  important BIGINT NOT NULL DEFAULT 0,
  seen_version BIGINT NOT NULL DEFAULT 0,
  seen_at TEXT,
  seen_comment_version BIGINT NOT NULL DEFAULT 0,
  seen_comment_at TEXT,
  trash_unseen BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, item_id)
);
CREATE INDEX user_item_state_item ON user_item_state(item_id);
CREATE TABLE item_history (
  id TEXT PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  at TEXT NOT NULL,
  pos BIGINT NOT NULL DEFAULT 0,
  what TEXT NOT NULL,
  detail TEXT,
  rel_kind TEXT,
  rel_dir TEXT,
  other_id TEXT,
  other_type TEXT,
  level TEXT,
  who_id TEXT REFERENCES users(id) ON DELETE SET NULL
);
CREATE INDEX item_history_item ON item_history(item_id, at);
CREATE TABLE inbox_entries (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT REFERENCES items(id) ON DELETE CASCADE,
  text TEXT,
  created_at TEXT NOT NULL,
  trashed_at TEXT
);
CREATE INDEX inbox_entries_user ON inbox_entries(user_id, created_at);
CREATE INDEX inbox_entries_item ON inbox_entries(item_id)
)sql"},
    // Each user's data version: it moves whenever anything of the user's items, their relations,
    // access rows or the user's own states changes, so a copy of the user's data kept outside
    // the store stays valid while it holds. Triggers keep it, so every writer moves it: any
    // server instance, the administration commands, a change made by hand.
    {3, "data versions", "ALTER TABLE users ADD COLUMN data_version BIGINT NOT NULL DEFAULT 0",
     kSqliteDataVersionTriggers, kPostgresDataVersionTriggers},
    // Subscribed calendars. The address may carry a token, so it is kept sealed with the server
    // key and only its host is stored in the clear (for logs). `lease_until` is taken by the
    // server instance that fetches the feed ('' = free), `fetch_started_at` coalesces refreshes.
    // feed_events maps each UID of a feed to the event item that mirrors it; `gone_at` is set
    // while the UID is missing from the feed (the item is then hidden, and purged 30 days on).
    {4, "feeds", R"sql(
CREATE TABLE feeds (
  calendar_id TEXT PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  url_sealed TEXT NOT NULL,
  host TEXT NOT NULL,
  refresh_hours BIGINT NOT NULL DEFAULT 6,
  ok_at TEXT,
  error TEXT,
  events BIGINT NOT NULL DEFAULT 0,
  etag TEXT,
  last_modified TEXT,
  content_hash TEXT,
  next_at TEXT NOT NULL,
  failures BIGINT NOT NULL DEFAULT 0,
  lease_until TEXT NOT NULL DEFAULT '',
  fetch_started_at TEXT,
  paused BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX feeds_due ON feeds(paused, next_at);
CREATE INDEX feeds_owner ON feeds(owner_id);
CREATE TABLE feed_events (
  calendar_id TEXT NOT NULL REFERENCES feeds(calendar_id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  hash TEXT NOT NULL,
  gone_at TEXT,
  PRIMARY KEY (calendar_id, uid)
);
CREATE INDEX feed_events_item ON feed_events(item_id);
CREATE INDEX feed_events_gone ON feed_events(gone_at)
)sql"},
};

}  // namespace

std::span<const Migration> ServerMigrations() {
  return kMigrations;
}

Status ApplyMigrations(Database& db, std::span<const Migration> list) {
  for (const Migration& m : list) {
    bool applied = false;
    Status s = db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
      if (db.Dialect() == "postgres") tx.Query("SELECT pg_advisory_xact_lock(8470001)");
      ExecScript(tx,
                 "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, "
                 "name TEXT NOT NULL, applied_at TEXT NOT NULL)");
      if (tx.QueryOne("SELECT 1 FROM schema_migrations WHERE version = ?", {m.version})) {
        return Status::Ok();
      }
      ExecScript(tx, m.sql);
      for (std::string_view statement :
           db.Dialect() == "postgres" ? m.postgres_only : m.sqlite_only) {
        tx.Exec(statement);
      }
      tx.Exec("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
              {m.version, m.name, FormatTime(SystemClock().Now())});
      applied = true;
      return Status::Ok();
    });
    if (!s.ok()) return s;
    if (applied) LogInfo("migration_applied", {{"version", m.version}, {"name", m.name}});
  }
  return Status::Ok();
}

}  // namespace korvalen::server
