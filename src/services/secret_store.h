// A client of the desktop's Secret Service (freedesktop API on the session D-Bus), reduced to what
// provider keys need: one item per (service, account), found by exactly the attributes "service"
// and "username", read, written and deleted. "No entry" is told apart from every other failure,
// which comes back as a text.
//
// The connection is made once per process, on the first `open_entry`. When that first attempt
// fails, it is not repeated: every later call fails with kNoDefaultStore until the program
// restarts, so an unreachable store answers fast instead of timing out on each call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm::services::secret_store {

inline constexpr std::string_view kNoDefaultStore = "No default store has been set, so cannot search or create entries";

// Content types of a stored secret: a new item's, and an existing item's after its secret is replaced.
inline constexpr const char* kCreatedContentType = "application/octet-stream";
inline constexpr const char* kReplacedContentType = "text/plain";

// Names one item; obtaining it is what connects to the store.
struct Entry {
  std::string service;
  std::string account;
};

// The item's label: "keyring:" account "@" service.
std::string entry_label(const Entry& entry);

Result<Entry> open_entry(std::string service, std::string account);

// The stored secret as UTF-8 text, or nothing when there is no item.
Result<std::optional<std::string>> read_secret(const Entry& entry);

// Replaces the secret of the existing item, or creates the item in the default collection.
Status write_secret(const Entry& entry, std::string_view secret);

// Deletes the item; false when there was none.
Result<bool> delete_item(const Entry& entry);

}  // namespace qm::services::secret_store
