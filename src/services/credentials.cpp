/*
 * Reads, writes and deletes provider keys in the secret store, each found by the service name and
 * a provider id. The provider operations get their handle from entry, which runs
 * checked_provider_id first, so a bad id fails before a handle is opened. store_status uses a
 * fixed account instead and does no more than open a handle.
 */
#include "services/credentials.h"

#include "config/app_handle.h"
#include "core/unicode.h"

namespace qm::services::credentials {
namespace {

constexpr size_t kMaxProviderIdBytes = 128;

// Spelled-out ASCII ranges do not depend on the locale and refuse the bytes of multi-byte
// characters.
bool is_provider_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string service_name() { return std::string(kAppIdentifier) + ".provider"; }

Result<std::string> checked_provider_id(const std::string& provider_id) {
  std::string id = unicode::trim(provider_id);
  // Measured in bytes after trimming and before the characters are looked at: 65 two-byte letters,
  // 130 bytes, get the length error.
  if (id.empty() || id.size() > kMaxProviderIdBytes) {
    return Error{"Provider id must contain between 1 and 128 characters."};
  }
  for (char c : id) {
    if (!is_provider_id_char(c)) return Error{"Provider id contains unsupported characters."};
  }
  return id;
}

Result<secret_store::Entry> entry(const std::string& provider_id) {
  QM_TRY(std::string id, checked_provider_id(provider_id));
  return secret_store::open_entry(service_name(), std::move(id));
}

Result<std::optional<std::string>> get_provider(const std::string& provider_id) {
  QM_TRY(secret_store::Entry item, entry(provider_id));
  return secret_store::read_secret(item);
}

Status set_provider(const std::string& provider_id, const std::string& secret) {
  // Comes before the key is looked at, so a bad id fails even with a blank key.
  QM_TRY(secret_store::Entry item, entry(provider_id));
  std::string key = unicode::trim(secret);
  if (key.empty()) {
    QM_CHECK(secret_store::delete_item(item));  // no item counts as success
    return {};
  }
  return secret_store::write_secret(item, key);
}

Status clear_providers(const std::vector<std::string>& provider_ids) {
  for (const auto& provider_id : provider_ids) {
    // Ids are checked as the loop reaches them, so a malformed one is found only after the items
    // before it are deleted.
    QM_TRY(secret_store::Entry item, entry(provider_id));
    QM_CHECK(secret_store::delete_item(item));
  }
  return {};
}

CredentialStoreStatus store_status() {
  CredentialStoreStatus status;
  auto probe = secret_store::open_entry(service_name(), kProbeAccount);
  status.available = probe.ok();
  if (!probe.ok()) status.detail = probe.error();
  return status;
}

}  // namespace qm::services::credentials
