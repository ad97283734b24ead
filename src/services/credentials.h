// Provider API keys, one Secret Service item per provider id under the service
// "org.quillmere.app.provider". Nothing here touches a capsule or the open-capsule state.
//
// A provider id is trimmed and must then be 1 to 128 bytes of ASCII letters, digits, "-", "." and
// "_"; it is checked before the store is contacted. Keys are trimmed before they are stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "services/secret_store.h"

namespace qm::services::credentials {

// The application identifier followed by ".provider".
std::string service_name();

// The account of the availability probe; no item with it is ever read or written.
inline constexpr const char* kProbeAccount = "availability-probe";

struct CredentialStoreStatus {
  std::string backend = "Secret Service";
  bool secure = true;
  bool available = false;
  std::optional<std::string> detail;  // the store's error text when not available
};
QM_RECORD(CredentialStoreStatus, backend, secure, available, detail)

// The checked, trimmed id, or the id error.
Result<std::string> checked_provider_id(const std::string& provider_id);

// A handle on the provider's item; the first handle of the process connects to the store.
Result<secret_store::Entry> entry(const std::string& provider_id);

// The stored key, or nothing when the provider has none.
Result<std::optional<std::string>> get_provider(const std::string& provider_id);

// Stores the trimmed key; a key that trims to nothing deletes the provider's item instead.
Status set_provider(const std::string& provider_id, const std::string& secret);

// Deletes each provider's item in list order; the first failure stops, earlier deletions stay.
Status clear_providers(const std::vector<std::string>& provider_ids);

// Whether the store can be reached; never fails.
CredentialStoreStatus store_status();

}  // namespace qm::services::credentials
