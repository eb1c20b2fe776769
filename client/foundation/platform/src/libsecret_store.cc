/*
 * Stores, reads and removes named secrets in the desktop's Secret Service through libsecret's
 * blocking calls. Each operation checks the name first, then takes the process-wide lock,
 * connects, builds the service/account attributes and makes one libsecret call. Because the name
 * check comes first, a bad name gives BAD_NAME even when no service is running. GLib objects are
 * held by unique_ptr with matching deleters, so early returns release them, and a reported GError
 * is turned into a Status.
 */
#include "korvalen/platform/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

#include "korvalen/platform/secret_name.h"

namespace korvalen::platform {
namespace {

// Items are found by attributes, not by schema name, so entries written by another build of the
// app under the same service and account are found too.
const SecretSchema kSchema = {"com.korvalen.app.offline",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// libsecret's blocking calls share one process-wide connection; one call at a time keeps them
// from interleaving their private main loops.
std::mutex& CallMutex() {
  // A function-local static is initialised once even under concurrent first calls, and it is
  // shared by all LibsecretStore objects, since the connection belongs to the process and not to
  // one store.
  static std::mutex mutex;
  return mutex;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
// Drops the one reference that secret_service_get_sync handed to the caller.
struct GObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A lost or absent bus peer means nobody answers; anything else is the service refusing.
bool MeansUnavailable(const GError* error) {
  // Error codes are plain integers that mean something only within their domain, so the domain has
  // to be compared before the code.
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NO_REPLY ||
           error->code == G_DBUS_ERROR_DISCONNECTED ||
           error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_TIMEOUT ||
           error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER ||
           error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED;
  }
  // Failures below D-Bus itself, such as a refused connection to the bus socket or a bus that
  // could not be launched, carry these domains.
  return error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

// Takes ownership of `raw`, which must not be null. The error is freed only after the returned
// Status has been built from its message.
Status Failure(GError* raw) {
  ErrorPtr error(raw);
  return Status(MeansUnavailable(error.get()) ? "UNAVAILABLE" : "STORE_FAILED", error->message);
}

// Whatever goes wrong here counts as UNAVAILABLE, whichever error domain it has. Asking for an
// open session makes a failure to set up secret transfer show up now and not in the later call.
Result<ServicePtr> Connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    // `error` may still be null, hence the fallback text.
    ErrorPtr owned(error);
    return Status("UNAVAILABLE", owned ? owned->message : "no secret service");
  }
  return ServicePtr(service);
}

// The attribute table borrows `account`; it must outlive the table.
AttributesPtr Attributes(const std::string& account) {
  // Created without destroy functions, so the table frees neither keys nor values; the const_casts
  // below only satisfy the void* parameters. Hashing and comparison read the entries as
  // NUL-terminated strings.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"),
                      const_cast<char*>(kSecretService.data()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return AttributesPtr(table);
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::Get(std::string_view name) {
  if (!IsValidSecretName(name)) return Status("BAD_NAME");
  std::lock_guard lock(CallMutex());
  Result<ServicePtr> service = Connect();
  if (!service.ok()) return service.status();
  // A string_view need not end in NUL, so a std::string copy is made. It is declared before
  // `attributes` and therefore destroyed after the table that points into it.
  const std::string account(name);
  const AttributesPtr attributes = Attributes(account);
  GError* error = nullptr;
  ValuePtr value(
      secret_service_lookup_sync(service->get(), &kSchema, attributes.get(), nullptr, &error));
  // The lookup returns null both on failure and when nothing matches, so the error must be tested
  // before the value.
  if (error != nullptr) return Failure(error);
  // An absent secret is a success holding nullopt, which callers can tell apart from a failed
  // lookup.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  // The bytes belong to `value`, so they are copied out before it is released. Using the length
  // keeps any NUL inside the secret.
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Status LibsecretStore::Set(std::string_view name, std::string_view secret) {
  if (!IsValidSecretName(name)) return Status("BAD_NAME");
  std::lock_guard lock(CallMutex());
  Result<ServicePtr> service = Connect();
  if (!service.ok()) return service.status();
  const std::string account(name);
  const AttributesPtr attributes = Attributes(account);
  // Human-readable text for the item. It carries the name but not the secret, and lookups go by
  // attributes, so it plays no part in finding the item.
  const std::string label = "korvalen " + account;
  // The explicit size matters because a string_view may lack a terminator; passing -1 would make
  // libsecret search for one.
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  // Storing under attributes that already exist in the collection updates that item, which is how
  // a second Set replaces the first value.
  if (!secret_service_store_sync(service->get(), &kSchema, attributes.get(),
                                 SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                 &error)) {
    // FALSE with no GError must not reach Failure(), which dereferences its argument.
    return error != nullptr ? Failure(error) : Status("STORE_FAILED", "secret not stored");
  }
  return Status::Ok();
}

Status LibsecretStore::Delete(std::string_view name) {
  if (!IsValidSecretName(name)) return Status("BAD_NAME");
  std::lock_guard lock(CallMutex());
  Result<ServicePtr> service = Connect();
  if (!service.ok()) return service.status();
  const std::string account(name);
  const AttributesPtr attributes = Attributes(account);
  GError* error = nullptr;
  // FALSE without an error means nothing matched, which counts as deleted.
  if (!secret_service_clear_sync(service->get(), &kSchema, attributes.get(), nullptr, &error) &&
      error != nullptr) {
    return Failure(error);
  }
  return Status::Ok();
}

}  // namespace korvalen::platform
