// libsecret's SecretService/SecretItem API with a NULL schema: the password API would add an
// "xdg:schema" attribute, and items must carry exactly "service" and "username" so that keys
// stored earlier stay findable.
#include "services/secret_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "core/unicode.h"

namespace qm::services::secret_store {
namespace {

// Compared as exact text with the algorithm libsecret reports for the session, so a session under
// any other name counts as refused.
constexpr const char* kEncryptedAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// For remote errors, strips the D-Bus error name that GLib puts before the message, changing the
// error in place. The error is dereferenced, so call this only where one has been set.
std::string describe(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

Error store_error(GError* error) { return Error{"Secret Service error: " + describe(error)}; }

// The open-session flag makes libsecret negotiate the session within this call, so the algorithm
// can be checked right after it. On success the caller owns the returned reference.
Result<SecretService*> connect() {
  g_autoptr(GError) error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return Error{"Secret Service unavailable: " + describe(error)};
  // libsecret falls back to a plain session when the service refuses the encrypted one; keys must
  // not cross the bus in the clear, so such a store counts as unreachable.
  const char* algorithm = secret_service_get_session_algorithms(service);
  if (!algorithm || std::strcmp(algorithm, kEncryptedAlgorithm) != 0) {
    g_object_unref(service);
    return Error{std::string("Secret Service unavailable: the service refused an encrypted session (") +
                 kEncryptedAlgorithm + ")"};
  }
  return service;
}

// The process's one connection; never released, so the GLib objects outlive every caller.
Result<SecretService*> connection() {
  struct State {
    std::mutex mutex;
    bool attempted = false;
    SecretService* service = nullptr;
  };
  // Allocated and never deleted, so no destructor at process exit takes the mutex away from a
  // thread that is still running.
  static State* state = new State;
  // Held during the connection attempt too: callers arriving together wait for the one attempt and
  // share its outcome.
  std::lock_guard lock(state->mutex);
  if (state->attempted) {
    if (!state->service) return Error{std::string(kNoDefaultStore)};
    return state->service;
  }
  // Set before connecting, because a failure returns from the next line; set afterwards, a failed
  // attempt would be repeated on each call. Only the first caller sees the detailed error.
  state->attempted = true;
  QM_TRY(SecretService * service, connect());
  state->service = service;
  return service;
}

// The table borrows the entry's strings without copying them, so the entry must outlive this
// object and stay unchanged meanwhile. Copying is deleted because two destructors would release
// the same table reference.
struct Attributes {
  explicit Attributes(const Entry& entry) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("username"), const_cast<char*>(entry.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

// Owns one reference to an item, or none. Moving empties the source, so the reference is dropped
// once.
struct ItemRef {
  explicit ItemRef(SecretItem* held = nullptr) : item(held) {}
  ~ItemRef() {
    if (item) g_object_unref(item);
  }
  ItemRef(ItemRef&& other) noexcept : item(std::exchange(other.item, nullptr)) {}
  ItemRef& operator=(ItemRef&&) = delete;
  SecretItem* item;
};

// The one item with the entry's attributes (unlocked), an empty ref when there is none.
Result<ItemRef> find_item(SecretService* service, const Entry& entry) {
  Attributes attributes(entry);
  g_autoptr(GError) error = nullptr;
  // Without the "all" flag libsecret returns just the first match, and duplicates would go
  // unnoticed. A failed unlock does not fail the search, hence the lock check further down.
  GList* found = secret_service_search_sync(service, nullptr, attributes.table,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &error);
  // An empty list is a null pointer as well, so only the error tells a failed search from one that
  // found nothing.
  if (error) return store_error(error);
  guint count = g_list_length(found);
  // Two or more matches are refused instead of picking one, so a write or delete cannot hit an
  // arbitrary item.
  if (count > 1) {
    g_list_free_full(found, g_object_unref);
    return Error{"Entry is matched by " + std::to_string(count) + " items in the Secret Service (service " +
                 entry.service + ", username " + entry.account + ")"};
  }
  if (count == 0) return ItemRef{};
  ItemRef item(static_cast<SecretItem*>(found->data));
  // Frees the list cell only; the item's reference now belongs to the ItemRef.
  g_list_free(found);
  if (secret_item_get_locked(item.item)) return Error{"Secret Service error: the item could not be unlocked"};
  return item;
}

// Needed only for creating an item, as the search is not limited to one collection. The caller
// must release the returned collection.
Result<SecretCollection*> default_collection(SecretService* service) {
  g_autoptr(GError) error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) return store_error(error);
  if (!collection) return Error{"Secret Service error: no collection is set as the default"};
  if (secret_collection_get_locked(collection)) {
    GList* objects = g_list_append(nullptr, collection);
    secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    if (error) {
      g_object_unref(collection);
      return store_error(error);
    }
    // Unlocking can end without an error and still leave the collection locked, for instance when
    // the user dismisses the prompt, so the state is asked again.
    if (secret_collection_get_locked(collection)) {
      g_object_unref(collection);
      return Error{"Secret Service error: the default collection could not be unlocked"};
    }
  }
  return collection;
}

}  // namespace

// Account "me" and service "app" give "keyring:me@app". Lookups go by the attributes, not by this
// text.
std::string entry_label(const Entry& entry) { return "keyring:" + entry.account + "@" + entry.service; }

// Success means that the connection stands; no item is looked up or created here.
Result<Entry> open_entry(std::string service, std::string account) {
  QM_CHECK(connection());
  return Entry{std::move(service), std::move(account)};
}

Result<std::optional<std::string>> read_secret(const Entry& entry) {
  QM_TRY(SecretService * service, connection());
  QM_TRY(ItemRef found, find_item(service, entry));
  if (!found.item) return std::optional<std::string>{};
  g_autoptr(GError) error = nullptr;
  // The search did not ask for secrets to be loaded, so the value must be fetched before it can be
  // read from the item.
  if (!secret_item_load_secret_sync(found.item, nullptr, &error)) return store_error(error);
  g_autoptr(SecretValue) value = secret_item_get_secret(found.item);
  if (!value) return Error{"Secret Service error: the item holds no secret"};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string_view secret(bytes, length);
  if (!unicode::is_valid_utf8(secret)) return Error{"Secret Service error: the stored secret is not UTF-8 text"};
  return std::optional<std::string>(std::string(secret));
}

// An existing item is changed in place and keeps its collection, label and attributes; only the
// secret and its content type are replaced.
Status write_secret(const Entry& entry, std::string_view secret) {
  QM_TRY(SecretService * service, connection());
  QM_TRY(ItemRef found, find_item(service, entry));
  g_autoptr(GError) error = nullptr;
  if (found.item) {
    g_autoptr(SecretValue) value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kReplacedContentType);
    if (!secret_item_set_secret_sync(found.item, value, nullptr, &error)) return store_error(error);
    return {};
  }
  QM_TRY(SecretCollection * collection, default_collection(service));
  Attributes attributes(entry);
  g_autoptr(SecretValue) value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kCreatedContentType);
  std::string label = entry_label(entry);
  // If a matching item has appeared in this collection since the search, the flag replaces it. A
  // second item would make each later find_item call fail.
  SecretItem* created = secret_item_create_sync(collection, nullptr, attributes.table, label.c_str(), value,
                                                SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
  // Released before the result is checked, so the failure path drops it too.
  g_object_unref(collection);
  if (!created) return store_error(error);
  g_object_unref(created);
  return {};
}

// With duplicate items the lookup fails first and none of them is deleted.
Result<bool> delete_item(const Entry& entry) {
  QM_TRY(SecretService * service, connection());
  QM_TRY(ItemRef found, find_item(service, entry));
  if (!found.item) return false;
  g_autoptr(GError) error = nullptr;
  if (!secret_item_delete_sync(found.item, nullptr, &error)) return store_error(error);
  return true;
}

}  // namespace qm::services::secret_store
