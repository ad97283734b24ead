// Provider keys against the real Secret Service of the session bus (gnome-keyring under
// scripts/test.sh). Every test uses provider ids of its own with a random part and removes its
// items, so a keyring that already holds keys is neither read nor changed.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capsule/runtime_state.h"
#include "core/crypto.h"
#include "main/commands.h"
#include "main/dispatch.h"
#include "services/credentials.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace credentials = services::credentials;

// Decides whether the keyring tests run at all. A non-empty DBUS_SESSION_BUS_ADDRESS counts as a
// bus without being contacted. Otherwise an entry named "bus" must exist in XDG_RUNTIME_DIR, the
// usual place of the user bus socket. An unset variable and an empty one are treated alike.
bool session_bus_present() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus");
}

// Only the exact value "1" turns a missing bus from a skip into a failure; "true" or "yes" still
// lets the tests skip.
bool keyring_required() {
  const char* required = std::getenv("QM_REQUIRE_KEYRING");
  return required && std::string(required) == "1";
}

// What the store holds under the service name and one account, read past our own code.
struct StoredItem {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;
  // Staying the same across two stores shows that the item was updated in place and not deleted
  // and created again.
  std::string object_path;
};

// The pair that identifies an item, used for searching as well as for creating. The table releases
// its keys and values with g_free, so each must be a heap copy; a string literal put in directly
// would be passed to g_free. The caller owns the table.
GHashTable* item_attributes(const std::string& account) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strdup(credentials::service_name().c_str()));
  g_hash_table_insert(table, g_strdup("username"), g_strdup(account.c_str()));
  return table;
}

SecretService* test_service() {
  g_autoptr(GError) error = nullptr;
  // Opening the session here lets later calls transfer secrets. Failure throws, so the helpers can
  // pass the result straight on without testing for null.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) throw std::runtime_error(std::string("test cannot reach the Secret Service: ") + error->message);
  return service;  // the shared instance; one reference kept for the test process
}

// Finds the items through libsecret alone, so the tests can compare what the keyring holds with
// what the credentials code reports. SECRET_SEARCH_ALL matters: without it a search yields a
// single match, and a duplicate would go unnoticed. SECRET_SEARCH_LOAD_SECRETS brings the secrets
// along with the items. The null schema leaves the match to the two attributes.
std::vector<StoredItem> stored_items(const std::string& account) {
  g_autoptr(GHashTable) attributes = item_attributes(account);
  g_autoptr(GError) error = nullptr;
  GList* found = secret_service_search_sync(test_service(), nullptr, attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                                           SECRET_SEARCH_LOAD_SECRETS),
                                            nullptr, &error);
  if (error) throw std::runtime_error(error->message);
  std::vector<StoredItem> items;
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    StoredItem stored;
    g_autofree gchar* label = secret_item_get_label(item);
    stored.label = label ? label : "";
    g_autoptr(GHashTable) attrs = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    // gnome-keyring adds this itself to items it has read back from its keyring file (seen while
    // other test processes write to the same keyring); what we send is checked on the bus.
    auto schema = stored.attributes.find("xdg:schema");
    // Only this one value is dropped. An item carrying any other schema name keeps it, and the
    // attribute comparison in the tests then fails.
    if (schema != stored.attributes.end() && schema->second == "org.freedesktop.Secret.Generic") {
      stored.attributes.erase(schema);
    }
    g_autoptr(SecretValue) secret = secret_item_get_secret(item);
    // There is no value when the secret could not be loaded, for example from an item that stayed
    // locked; the secret is then left as an empty string.
    if (secret) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret, &length);
      // The explicit length keeps a secret whole even if it contains a zero byte.
      stored.secret.assign(bytes, length);
    }
    stored.object_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    items.push_back(std::move(stored));
  }
  // The list holds a reference to each item. Everything needed has been copied into StoredItem by
  // now, so list and references go together.
  g_list_free_full(found, g_object_unref);
  return items;
}

// Resolves the "default" alias to the object path of the collection behind it, for comparison with
// the path that a CreateItem call was sent to. A missing alias gives null without setting an
// error, which is why the exception has a text of its own and does not read the error's message.
std::string default_collection_path() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(test_service(), SECRET_COLLECTION_DEFAULT,
                                                                            SECRET_COLLECTION_NONE, nullptr, &error);
  if (!collection) throw std::runtime_error("no default collection");
  return g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
}

// A second item with the same attributes, made past our code (CreateItem without replace).
void add_duplicate_item(const std::string& account, const std::string& secret) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(test_service(), SECRET_COLLECTION_DEFAULT,
                                                                            SECRET_COLLECTION_NONE, nullptr, &error);
  g_autoptr(GHashTable) attributes = item_attributes(account);
  // The length -1 makes libsecret measure the zero-terminated string itself.
  g_autoptr(SecretValue) value = secret_value_new(secret.c_str(), -1, "text/plain");
  // With SECRET_ITEM_CREATE_NONE the service adds an item even though one with equal attributes
  // exists; the replace flag would overwrite that one and leave no duplicate to test with.
  g_autoptr(SecretItem) item = secret_item_create_sync(collection, nullptr, attributes, "duplicate", value,
                                                       SECRET_ITEM_CREATE_NONE, nullptr, &error);
  if (!item) throw std::runtime_error(error->message);
}

// Removes every item of the account, duplicates included. Only the item handles are needed, so the
// search does not load secrets. A deletion that fails does not stop the loop, and an account
// without items gives a null list, which both the loop and the free accept.
void delete_stored_items(const std::string& account) {
  g_autoptr(GHashTable) attributes = item_attributes(account);
  g_autoptr(GError) error = nullptr;
  GList* found = secret_service_search_sync(test_service(), nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  for (GList* l = found; l; l = l->next) secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, nullptr);
  g_list_free_full(found, g_object_unref);
}

// Watches the Secret Service calls that write secrets, as the bus carries them: gnome-keyring
// reports every secret as "text/plain" on reading, so the content type we send is only visible here.
class SecretWriteMonitor {
 public:
  struct Call {
    std::string member;  // "CreateItem" or "SetSecret"
    std::string path;    // the collection or the item
    std::string content_type;
    std::string value;  // the secret as sent (encrypted in the session)
    // Label, attributes and replace are sent with CreateItem only. For a SetSecret call they keep
    // their defaults, so a match on attributes cannot find one.
    std::string label;
    std::map<std::string, std::string> attributes;
    bool replace = false;
  };

  // Opens a connection of its own, because BecomeMonitor turns the connection that calls it into a
  // receive-only one. Done on the shared session connection, it would cut libsecret off from the
  // bus in this process.
  SecretWriteMonitor() {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) throw std::runtime_error(error->message);
    connection_ = g_dbus_connection_new_for_address_sync(address,
                                                         static_cast<GDBusConnectionFlags>(
                                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                         nullptr, nullptr, &error);
    if (!connection_) throw std::runtime_error(error->message);
    // The filter goes in before the monitor is switched on, so no call can arrive unseen between
    // the two steps.
    g_dbus_connection_add_filter(connection_, &SecretWriteMonitor::filter, this, nullptr);
    // The closing nullptr is needed: "^as" in the call below reads the array up to it. A message
    // is delivered if either rule matches.
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Secret.Collection',member='CreateItem'",
                            "type='method_call',interface='org.freedesktop.Secret.Item',member='SetSecret'", nullptr};
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus",
                                                            "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                                            "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
                                                            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Once the reply is here the bus is already passing calls on, so whatever is written after the
    // constructor returns can be seen.
    if (!reply) throw std::runtime_error(std::string("BecomeMonitor: ") + error->message);
  }
  ~SecretWriteMonitor() {
    // The connection is private to this object, so closing it leaves the one libsecret uses alone.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  SecretWriteMonitor(const SecretWriteMonitor&) = delete;
  SecretWriteMonitor& operator=(const SecretWriteMonitor&) = delete;

  // The first call seen that matches, waiting up to a deadline for the bus to pass it on.
  template <class Match>
  std::optional<Call> wait_for(Match match) {
    std::unique_lock lock(mutex_);
    std::optional<Call> found;
    // The condition is tested before the first sleep, and calls_ is never emptied, so a call
    // recorded before this point is found at once. If nothing matches in ten seconds the result is
    // empty. It is a copy, so the caller can read it without the lock.
    seen_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& call : calls_) {
        if (match(call)) found = call;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  // Copies the bytes, since the data pointer belongs to the variant. The 1 is the size of one
  // array element.
  static std::string bytes_of(GVariant* array) {
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(array, &length, 1);
    return std::string(static_cast<const char*>(data), length);
  }

  // A Secret Service secret is a structure of four parts: session path, parameters, value and
  // content type. Hence the indexes 2 and 3.
  static void read_secret(GVariant* secret, Call& call) {
    g_autoptr(GVariant) value = g_variant_get_child_value(secret, 2);
    g_autoptr(GVariant) content_type = g_variant_get_child_value(secret, 3);
    call.value = bytes_of(value);
    call.content_type = g_variant_get_string(content_type, nullptr);
  }

  // GDBus runs this on its worker thread for each message of the connection, while the test runs
  // on another thread; that is why calls_ needs the mutex. The filter owns the message it is
  // given: it either returns it to let it pass, or releases it and returns null.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self_ptr) {
    const char* member = g_dbus_message_get_member(message);
    // The connection's own outgoing calls and the replies to them come through here too and must
    // pass, or the constructor would never get its BecomeMonitor reply. Replies carry no member
    // name, so the null test also guards the string made from it below.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !member) {
      return message;
    }
    std::string name = member;
    if (name != "CreateItem" && name != "SetSecret") return message;
    Call call;
    call.member = name;
    call.path = g_dbus_message_get_path(message);
    GVariant* body = g_dbus_message_get_body(message);
    // The arguments differ: CreateItem has properties, secret and replace flag, while SetSecret
    // has the secret alone, at index 0.
    if (name == "CreateItem") {
      g_autoptr(GVariant) properties = g_variant_get_child_value(body, 0);
      g_autoptr(GVariant) secret = g_variant_get_child_value(body, 1);
      g_autoptr(GVariant) replace = g_variant_get_child_value(body, 2);
      read_secret(secret, call);
      call.replace = g_variant_get_boolean(replace);
      const gchar* label = nullptr;
      // "&s" lends a pointer into the properties, so the text is copied before they are released
      // at the end of the block.
      if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label)) call.label = label;
      GVariantIter* attributes = nullptr;
      // This lookup allocates an iterator, which has to be freed below. The key and value pointers
      // it hands out are borrowed and need no freeing.
      if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Attributes", "a{ss}", &attributes)) {
        const gchar *key, *value;
        while (g_variant_iter_next(attributes, "{&s&s}", &key, &value)) call.attributes[key] = value;
        g_variant_iter_free(attributes);
      }
    } else {
      g_autoptr(GVariant) secret = g_variant_get_child_value(body, 0);
      read_secret(secret, call);
    }
    auto* self = static_cast<SecretWriteMonitor*>(self_ptr);
    {
      // The inner block gives up the lock before the notification, so a woken waiter can take it
      // straight away.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    self->seen_.notify_all();
    // Null tells GDBus that the message is dealt with. If it were passed on, GDBus would answer
    // the unknown method call with an error, and the bus disconnects a monitor that sends
    // anything.
    g_object_unref(message);
    return nullptr;  // a monitor only watches
  }

  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<Call> calls_;
};

// Gives each test a random id prefix and remembers the ids it hands out, so that TearDown can
// remove their items even when an assertion ended the test early. Ids should therefore come from
// id(); items stored under others are not cleaned up.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_bus_present()) {
      if (keyring_required()) FAIL() << "QM_REQUIRE_KEYRING=1 but there is no session D-Bus";
      GTEST_SKIP() << "no session D-Bus: run under scripts/test.sh (dbus-run-session with gnome-keyring) "
                      "for the keyring tests";
    }
    // Six random bytes become twelve hex digits, so the prefix is 7 + 12 + 1 = 20 bytes long.
    prefix_ = "qmtest-" + crypto::hex_lower(crypto::random_bytes(6).value()) + "-";
  }

  void TearDown() override {
    // GoogleTest calls TearDown after a skipped or failed SetUp as well, when there may be no bus
    // to talk to.
    if (!session_bus_present()) return;
    for (const auto& id : used_) delete_stored_items(id);
  }

  // A provider id of this test; padded with "p" to `length` bytes when given.
  std::string id(const std::string& name, size_t length = 0) {
    // Padding only lengthens. For "long" with length 128, the 20-byte prefix and the 4-byte name
    // leave 104 bytes to fill. A length at or below the present size changes nothing.
    std::string result = prefix_ + name;
    if (length > result.size()) result += std::string(length - result.size(), 'p');
    used_.push_back(result);
    return result;
  }

 private:
  std::string prefix_;
  std::vector<std::string> used_;
};

// Follows one key through creation and replacement, comparing three views of it: the stored item,
// the call on the bus and what get_provider returns. The first store is a CreateItem with
// "application/octet-stream", the second a SetSecret on the same item with "text/plain".
TEST_F(KeyringTest, StoresOneItemWithTheAttributesLabelAndContentTypes) {
  // Must exist before the first store, since a monitor is not shown earlier calls.
  SecretWriteMonitor monitor;
  std::string provider = id("openai");
  const std::map<std::string, std::string> attributes{{"service", "org.quillmere.app.provider"},
                                                      {"username", provider}};
  const std::string label = "keyring:" + provider + "@org.quillmere.app.provider";

  // Blanks and line breaks around both id and key are dropped before storing, as the exact
  // comparisons below show.
  ASSERT_TRUE(credentials::set_provider("  " + provider + "\t", " \n sk-first \n").ok());
  auto created = stored_items(provider);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].attributes, attributes);
  EXPECT_EQ(created[0].label, label);
  EXPECT_EQ(created[0].secret, "sk-first");
  // The monitor sees every writer on the session bus, so the call is picked by this test's own
  // account name.
  auto create = monitor.wait_for([&](const auto& call) {
    auto username = call.attributes.find("username");
    return username != call.attributes.end() && username->second == provider;
  });
  ASSERT_TRUE(create) << "no CreateItem call seen";
  EXPECT_EQ(create->member, "CreateItem");
  EXPECT_EQ(create->path, default_collection_path());
  EXPECT_EQ(create->attributes, attributes);
  EXPECT_EQ(create->label, label);
  EXPECT_TRUE(create->replace);
  EXPECT_EQ(create->content_type, "application/octet-stream");
  // The value crosses the bus encrypted with the session key, so the plain key must not occur in
  // it.
  EXPECT_EQ(create->value.find("sk-first"), std::string::npos) << "secret sent in the clear";

  for (const std::string& spelling : {provider, " " + provider + " "}) {
    auto read = credentials::get_provider(spelling);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), std::optional<std::string>("sk-first"));
  }

  ASSERT_TRUE(credentials::set_provider(provider, "sk-second").ok());
  auto replaced = stored_items(provider);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].object_path, created[0].object_path);
  EXPECT_EQ(replaced[0].secret, "sk-second");
  EXPECT_EQ(replaced[0].attributes, attributes);
  EXPECT_EQ(replaced[0].label, label);
  // SetSecret names no attributes, so the item's path identifies it. The earlier CreateItem cannot
  // match, as it was addressed to the collection.
  auto set = monitor.wait_for([&](const auto& call) { return call.path == created[0].object_path; });
  ASSERT_TRUE(set) << "no SetSecret call seen";
  EXPECT_EQ(set->member, "SetSecret");
  EXPECT_EQ(set->content_type, "text/plain");
  EXPECT_EQ(set->value.find("sk-second"), std::string::npos) << "secret sent in the clear";
  EXPECT_EQ(credentials::get_provider(provider).value(), std::optional<std::string>("sk-second"));
}

// A missing key is a success with an empty value, not an error.
TEST_F(KeyringTest, ReadsNothingForAProviderWithoutKey) {
  auto read = credentials::get_provider(id("never-stored"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), std::nullopt);
}

TEST_F(KeyringTest, BlankKeyDeletesAndRepeatsSucceed) {
  std::string provider = id("xai");
  ASSERT_TRUE(credentials::set_provider(provider, "key").ok());
  ASSERT_EQ(stored_items(provider).size(), 1u);

  // Round 0 deletes the item; round 1 finds nothing to delete and must succeed all the same.
  for (int round = 0; round < 2; ++round) {
    auto deleted = credentials::set_provider(provider, " \n\t ");
    ASSERT_TRUE(deleted.ok()) << "round " << round << ": " << deleted.error();
    EXPECT_TRUE(stored_items(provider).empty());
    EXPECT_EQ(credentials::get_provider(provider).value(), std::nullopt);
  }
}

TEST_F(KeyringTest, ClearStopsAtTheFirstBadIdAndKeepsEarlierDeletions) {
  std::string first = id("first"), third = id("third");
  ASSERT_TRUE(credentials::set_provider(first, "one").ok());
  ASSERT_TRUE(credentials::set_provider(third, "three").ok());

  // The ids are handled in order and nothing is rolled back: the first is gone, the second is
  // refused, the third is never reached.
  auto cleared = credentials::clear_providers({first, "bad/id", third});
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), "Provider id contains unsupported characters.");
  EXPECT_TRUE(stored_items(first).empty());
  EXPECT_EQ(credentials::get_provider(third).value(), std::optional<std::string>("three"));

  // Ids without an item are skipped; an empty list is a no-op.
  auto rest = credentials::clear_providers({id("absent"), " " + third + " "});
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_TRUE(stored_items(third).empty());
  EXPECT_TRUE(credentials::clear_providers({}).ok());
}

TEST_F(KeyringTest, IdLengthLimitIs128Bytes) {
  // The two ids lie on either side of the limit. Reading refuses the longer one with the same text
  // as storing does.
  std::string longest = id("long", 128), too_long = id("long", 129);
  ASSERT_EQ(longest.size(), 128u);

  ASSERT_TRUE(credentials::set_provider(longest, "k128").ok());
  EXPECT_EQ(credentials::get_provider(longest).value(), std::optional<std::string>("k128"));
  EXPECT_EQ(stored_items(longest).size(), 1u);

  auto stored = credentials::set_provider(too_long, "k129");
  auto read = credentials::get_provider(too_long);
  ASSERT_FALSE(stored.ok());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(stored.error(), "Provider id must contain between 1 and 128 characters.");
  EXPECT_EQ(read.error(), stored.error());
  EXPECT_TRUE(stored_items(too_long).empty());
}

TEST_F(KeyringTest, RefusedIdsStoreNothing) {
  std::string base = id("refused");
  // The base alone would be accepted; each variant adds one refused character: a slash, a letter
  // outside ASCII, and a space that trimming cannot remove because it is inside the id.
  for (const std::string& bad : {base + "/x", base + "é", base + " x"}) {
    auto stored = credentials::set_provider(bad, "secret");
    ASSERT_FALSE(stored.ok()) << bad;
    EXPECT_EQ(stored.error(), "Provider id contains unsupported characters.") << bad;
    EXPECT_TRUE(stored_items(bad).empty()) << bad;
  }
}

TEST_F(KeyringTest, SeveralMatchingItemsAreAnError) {
  std::string provider = id("twice");
  ASSERT_TRUE(credentials::set_provider(provider, "one").ok());
  // set_provider replaces a matching item, so the second one has to be made directly through
  // libsecret.
  add_duplicate_item(provider, "two");

  auto read = credentials::get_provider(provider);
  ASSERT_FALSE(read.ok());
  // rfind with position 0 tests for a prefix; the rest of the message is left open. Clearing fails
  // with the same text and deletes neither item.
  EXPECT_EQ(read.error().rfind("Entry is matched by ", 0), 0u) << read.error();
  auto cleared = credentials::clear_providers({provider});
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), read.error());
  EXPECT_EQ(stored_items(provider).size(), 2u);
}

// Through the command table, with a poisoned open-capsule state: these commands never take its lock.
TEST_F(KeyringTest, CommandsWorkWhileTheCapsuleStateIsPoisoned) {
  capsule::SharedCapsuleState state;
  state.mark_poisoned();
  AppHandle app;
  commands::CommandContext ctx{state, app};
  // Returns the reply as text, so the comparisons below also fix its key order and spacing.
  auto run = [&](std::string_view name, const json::Json& args) {
    return commands::reply_envelope(
        commands::dispatch_command(commands::app_command_table(), name, json::dump_compact(args), ctx));
  };
  std::string provider = id("cmd");

  EXPECT_EQ(run("get_credential_store_status", json::Json::object()),
            R"({"ok":{"backend":"Secret Service","secure":true,"available":true,"detail":null}})");
  EXPECT_EQ(run("set_provider_credential", {{"providerId", provider}, {"secret", " v1 "}}), R"({"ok":null})");
  EXPECT_EQ(run("get_provider_credential", {{"providerId", provider}}), R"({"ok":"v1"})");
  // Leaving the secret out is an argument error. It does not count as a blank key, which would
  // delete the item.
  EXPECT_EQ(
      run("set_provider_credential", {{"providerId", provider}}),
      R"({"error":"invalid args `secret` for command `set_provider_credential`: command set_provider_credential missing required key secret"})");
  // A single string is not taken as a list of one. The quotes around the id appear escaped because
  // the message is itself inside a JSON string.
  EXPECT_EQ(
      run("clear_provider_credentials", {{"providerIds", provider}}),
      R"({"error":"invalid args `providerIds` for command `clear_provider_credentials`: invalid type: string \")" +
          provider + R"(\", expected a sequence"})");
  EXPECT_EQ(run("clear_provider_credentials", {{"providerIds", json::Json::array({provider})}}), R"({"ok":null})");
  EXPECT_EQ(run("get_provider_credential", {{"providerId", provider}}), R"({"ok":null})");
}

struct InvokeRun {
  // In the order of the request lines, so a reply is found by its request's index.
  std::vector<json::Json> replies;
  std::string diagnostics;  // standard error, and GLib's debug lines, which go to standard output
};

// The test driver in `dir` as its working directory, every XDG directory inside it, GLib's debug
// messages on: whatever the process writes lands in `dir` or in the captured standard error.
InvokeRun run_invoke_in(const std::filesystem::path& dir, const std::vector<std::string>& lines) {
  // Input and replies contain the keys by design, so they are kept in a directory apart from
  // `dir`, which the caller searches for leaks.
  testing::TempDir io;
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  testing::write_file(io / "in.jsonl", input);
  std::filesystem::create_directories(dir);
  std::string d = dir.string();
  std::string command = "cd '" + d + "' && env G_MESSAGES_DEBUG=all XDG_DATA_HOME='" + d + "/data' XDG_CONFIG_HOME='" +
                        d + "/config' XDG_CACHE_HOME='" + d + "/cache' XDG_STATE_HOME='" + d + "/state' '" +
                        QM_INVOKE_PATH + "' < '" + (io / "in.jsonl").string() + "' > '" + (io / "out.jsonl").string() +
                        "' 2> '" + (io / "err.txt").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("quillmere-invoke failed");
  InvokeRun run;
  run.diagnostics = testing::read_file(io / "err.txt");
  std::istringstream out(testing::read_file(io / "out.jsonl"));
  for (std::string line; std::getline(out, line);) {
    auto reply = json::parse(line);
    // Debug lines and replies share standard output. Only a JSON object with "ok" or "error"
    // counts as a reply; any other line joins the diagnostics and is searched for keys too.
    if (reply.ok() && reply->is_object() && (reply->contains("ok") || reply->contains("error"))) {
      run.replies.push_back(std::move(reply).value());
    } else {
      run.diagnostics += line + "\n";
    }
  }
  return run;
}

TEST_F(KeyringTest, NoSecretReachesStandardErrorOrFiles) {
  std::string provider = id("quiet");
  // Random keys cannot turn up in a file by chance, so a match below means that the key was
  // written there.
  const std::string first = "sk-" + crypto::hex_lower(crypto::random_bytes(12).value());
  const std::string second = "sk-" + crypto::hex_lower(crypto::random_bytes(12).value());
  testing::TempDir work;
  auto get = testing::request("get_provider_credential", {{"providerId", provider}});
  auto run =
      run_invoke_in(work / "run",
                    {
                        testing::request("set_provider_credential", {{"providerId", provider}, {"secret", first}}),
                        get,
                        testing::request("set_provider_credential", {{"providerId", "bad/id"}, {"secret", first}}),
                        testing::request("set_provider_credential", {{"providerId", provider}, {"secret", second}}),
                        get,
                        testing::request("clear_provider_credentials",
                                         {{"providerIds", json::Json::array({provider})}}),
                        get,
                    });

  // One reply for each request. Indexes 1, 4 and 6 are the three reads: first key, second key,
  // nothing after the clear. Index 2 is the refused id.
  ASSERT_EQ(run.replies.size(), 7u);
  EXPECT_EQ(run.replies[1], json::Json({{"ok", first}}));
  EXPECT_EQ(run.replies[2], json::Json({{"error", "Provider id contains unsupported characters."}}));
  EXPECT_EQ(run.replies[4], json::Json({{"ok", second}}));
  EXPECT_EQ(run.replies[6], json::Json({{"ok", nullptr}}));
  for (const auto& secret : {first, second}) {
    EXPECT_EQ(run.diagnostics.find(secret), std::string::npos) << run.diagnostics;
    // The search starts at the parent of the working directory and so takes in the data, config,
    // cache and state directories. The replies are not searched, as a read has to return the key.
    for (const auto& file : std::filesystem::recursive_directory_iterator(work.path())) {
      if (file.is_regular_file()) {
        EXPECT_EQ(testing::read_file(file.path()).find(secret), std::string::npos) << file.path();
      }
    }
  }
}

}  // namespace
}  // namespace qm
