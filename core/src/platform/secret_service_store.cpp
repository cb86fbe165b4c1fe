#include "vel/platform/secret_service_store.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "glib_ptr.hpp"
#include "vel/client/text.hpp"

// We talk to the Secret Service only through the secret_service_* calls: libsecret's
// secret_password_* calls may switch to a file backend (in a sandbox, or when SECRET_BACKEND
// asks for it), and a secret of ours must never land in a plain file.

namespace vel::platform {
namespace {

using detail::ErrorPtr;
using detail::ObjectPtr;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = SecretServiceStore::kSecretSchemaName;
    out.flags = SECRET_SCHEMA_NONE;  // items carry and are matched by the schema name
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// The platform's description of a failure, without GDBus's "GDBus.Error:<name>: " prefix.
std::string describe(GError* e) {
  if (!e) return "unknown error";
  g_dbus_error_strip_remote_error(e);
  return e->message ? e->message : "unknown error";
}

// Failures that mean there is no Secret Service to talk to: no bus, nobody owning or able
// to start org.freedesktop.secrets, or a connection that went away.
bool is_unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_NOT_CONNECTED;
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

// The one place where a libsecret or GDBus failure becomes a store failure.
StoreError from_gerror(ErrorPtr e) {
  if (!e) return StoreError::platform_failure("unknown error");
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT) return StoreError::no_entry();
  // A collection that stays locked (the unlock prompt was refused or cannot be shown).
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)
    return StoreError::no_storage_access(describe(e.get()));
  if (is_unreachable(e.get())) return StoreError::no_storage_access(describe(e.get()));
  return StoreError::platform_failure(describe(e.get()));
}

// Checks what goes onto the bus as a D-Bus string: it must be UTF-8 without NUL, and an
// empty name would match every item of the schema.
std::expected<void, StoreError> check_attribute(const char* name, std::string_view value) {
  if (value.empty()) return std::unexpected(StoreError::invalid(name, "cannot be empty"));
  if (value.find('\0') != std::string_view::npos)
    return std::unexpected(StoreError::invalid(name, "cannot contain a NUL character"));
  if (!is_valid_utf8(value)) return std::unexpected(StoreError::invalid(name, "is not UTF-8 encoded"));
  return {};
}

std::expected<HashPtr, StoreError> attributes(std::string_view service, std::string_view account) {
  if (auto ok = check_attribute("service", service); !ok) return std::unexpected(ok.error());
  if (auto ok = check_attribute("account", account); !ok) return std::unexpected(ok.error());
  HashPtr attrs(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attrs.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(attrs.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return attrs;
}

// The shared service connection of this process (libsecret keeps it after the first call).
std::expected<ObjectPtr<SecretService>, StoreError> connect() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return std::unexpected(StoreError::no_storage_access(describe(error.get())));
  return ObjectPtr<SecretService>(service);
}

std::string item_list(GList* items) {
  std::string out = "[";
  for (GList* l = items; l; l = l->next) {
    if (l != items) out += ", ";
    out += g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data));
  }
  return out + "]";
}

// The one item stored for (service, account), unlocked; NoEntry when there is none and
// Ambiguous when several match.
std::expected<ObjectPtr<SecretItem>, StoreError> find_item(SecretService* service, GHashTable* attrs) {
  GError* raw = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  ItemListPtr items(secret_service_search_sync(service, schema(), attrs, flags, nullptr, &raw));
  if (raw) return std::unexpected(from_gerror(ErrorPtr(raw)));
  const guint count = g_list_length(items.get());
  if (count == 0) return std::unexpected(StoreError::no_entry());
  if (count > 1) return std::unexpected(StoreError::ambiguous(count, item_list(items.get())));
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item))
    return std::unexpected(StoreError::no_storage_access("the collection holding the entry is locked"));
  return ObjectPtr<SecretItem>(SECRET_ITEM(g_object_ref(item)));
}

// Connects and finds the entry's item in one step.
struct Lookup {
  ObjectPtr<SecretService> service;
  HashPtr attrs;
  std::expected<ObjectPtr<SecretItem>, StoreError> item;
};

std::expected<Lookup, StoreError> look_up(std::string_view service, std::string_view account) {
  auto attrs = attributes(service, account);
  if (!attrs) return std::unexpected(attrs.error());
  auto svc = connect();
  if (!svc) return std::unexpected(svc.error());
  auto item = find_item(svc->get(), attrs->get());
  return Lookup{std::move(*svc), std::move(*attrs), std::move(item)};
}

}  // namespace

std::expected<std::string, StoreError> SecretServiceStore::get(std::string_view service, std::string_view account) {
  auto found = look_up(service, account);
  if (!found) return std::unexpected(found.error());
  if (!found->item) return std::unexpected(found->item.error());
  SecretItem* item = found->item->get();

  GError* raw = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &raw)) return std::unexpected(from_gerror(ErrorPtr(raw)));
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return std::unexpected(StoreError::no_storage_access("the entry's secret could not be loaded"));
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  std::string text(data, length);
  if (!is_valid_utf8(text)) return std::unexpected(StoreError::bad_encoding());
  return text;
}

std::expected<void, StoreError> SecretServiceStore::set(std::string_view service, std::string_view account,
                                                        std::string_view secret) {
  auto found = look_up(service, account);
  if (!found) return std::unexpected(found.error());
  if (!found->item && found->item.error().kind != StoreError::Kind::NoEntry)
    return std::unexpected(found->item.error());

  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw = nullptr;
  if (found->item) {
    if (!secret_item_set_secret_sync(found->item->get(), value.get(), nullptr, &raw))
      return std::unexpected(from_gerror(ErrorPtr(raw)));
    return {};
  }
  // A new item. The store replaces an item with the very same attributes, so two writers
  // racing past the lookup above still leave one item.
  const std::string label = fmt::format("Velmora {} ({})", account, service);
  if (!secret_service_store_sync(found->service.get(), schema(), found->attrs.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), nullptr, &raw))
    return std::unexpected(from_gerror(ErrorPtr(raw)));
  return {};
}

std::expected<void, StoreError> SecretServiceStore::remove(std::string_view service, std::string_view account) {
  auto found = look_up(service, account);
  if (!found) return std::unexpected(found.error());
  if (!found->item) return std::unexpected(found->item.error());
  GError* raw = nullptr;
  if (!secret_item_delete_sync(found->item->get(), nullptr, &raw)) return std::unexpected(from_gerror(ErrorPtr(raw)));
  return {};
}

}  // namespace vel::platform
