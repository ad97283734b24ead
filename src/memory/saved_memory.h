// Saved memory items and their append-only decision log, with the conflict policy that keeps at
// most one active item per key, scope and scope id.
//
// Every change of an item is written together with its decision entries and the conflict
// resolution it causes, in one transaction: a failure leaves none of them behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::memory {

struct SavedMemoryItemRow {
  int64_t id = 0;
  std::string type;
  std::string scope;
  std::optional<int64_t> scope_id;
  std::string key;
  std::string value;
  std::optional<double> confidence;
  std::string status;
  std::string source_kind;
  std::optional<int64_t> source_id;
  std::optional<std::string> tags;
  std::optional<std::string> expires_at;
  bool pinned = false;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_confirmed_at;
};
QM_RECORD(SavedMemoryItemRow, id, type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags,
          expires_at, pinned, created_at, updated_at, last_confirmed_at)

struct SavedMemoryDecisionRow {
  int64_t id = 0;
  int64_t item_id = 0;
  std::string action;
  std::string summary;
  std::optional<std::string> data_json;
  std::string created_at;
};
QM_RECORD(SavedMemoryDecisionRow, id, item_id, action, summary, data_json, created_at)

struct CreateSavedMemoryItemRequest {
  std::string type;
  std::string scope;
  std::optional<int64_t> scope_id;
  std::string key;
  std::string value;
  std::optional<double> confidence;
  std::optional<std::string> source_kind;
  std::optional<int64_t> source_id;
  std::optional<std::string> tags;
  std::optional<std::string> expires_at;
  std::optional<bool> pinned;
};
QM_RECORD(CreateSavedMemoryItemRequest, type, scope, scope_id, key, value, confidence, source_kind, source_id, tags,
          expires_at, pinned)

// A patch: absent leaves a column alone; for nullable columns null clears it.
struct UpdateSavedMemoryItemRequest {
  std::optional<std::string> type;
  std::optional<std::string> scope;
  Nullable<int64_t> scope_id;
  std::optional<std::string> key;
  std::optional<std::string> value;
  Nullable<double> confidence;
  std::optional<std::string> status;
  std::optional<std::string> source_kind;
  Nullable<int64_t> source_id;
  Nullable<std::string> tags;
  Nullable<std::string> expires_at;
  std::optional<bool> pinned;
};
QM_RECORD(UpdateSavedMemoryItemRequest, type, scope, scope_id, key, value, confidence, status, source_kind, source_id,
          tags, expires_at, pinned)

struct ListSavedMemoryItemsRequest {
  std::optional<std::string> scope;
  std::optional<int64_t> scope_id;
  std::optional<std::string> type;
  std::optional<std::string> status;
  std::optional<bool> pinned;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListSavedMemoryItemsRequest, scope, scope_id, type, status, pinned, limit, offset)

struct ListSavedMemoryDecisionsRequest {
  int64_t item_id = 0;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListSavedMemoryDecisionsRequest, item_id, limit, offset)

Result<int64_t> create_saved_memory_item(const std::filesystem::path& db_path, CreateSavedMemoryItemRequest req);
Status update_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id,
                                UpdateSavedMemoryItemRequest req);
Status confirm_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id);
Status deprecate_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id);
Result<std::vector<SavedMemoryItemRow>> list_saved_memory_items(const std::filesystem::path& db_path,
                                                                ListSavedMemoryItemsRequest req);
Result<std::vector<SavedMemoryDecisionRow>> list_saved_memory_decisions(const std::filesystem::path& db_path,
                                                                        ListSavedMemoryDecisionsRequest req);

Status validate_saved_memory_type(std::string_view type);
Status validate_saved_memory_scope(std::string_view scope);
// The pairing of scope and scope id: global takes none, project and thread need one.
Status validate_saved_memory_scope_id(std::string_view scope, const std::optional<int64_t>& scope_id);

// One decision entry on the caller's connection; data is written compactly with sorted keys.
Status insert_saved_memory_decision(sqlite::Connection& conn, int64_t item_id, std::string_view action,
                                    std::string_view summary, const std::optional<json::Json>& data);

// An item read from an export: active, of type "heuristic", global, with its "imported" decision.
struct ImportedMemoryItem {
  std::string key;
  std::string value;
  double confidence = 0;
  std::string source_kind;
  std::string tags;
  bool pinned = false;
  std::string summary;  // of the decision
};

// Stores the item and its decision on the caller's connection, inside the import's transaction;
// the conflict policy is not applied here.
Status insert_imported_item(sqlite::Connection& conn, const ImportedMemoryItem& item);

// Deprecates every other active item with the winner's key, scope and scope id (largest id first),
// records both sides, and returns the ids it deprecated. Runs on the caller's connection.
Result<std::vector<int64_t>> resolve_saved_memory_conflicts_for_item(sqlite::Connection& conn, int64_t winner_id,
                                                                     std::string_view reason);

}  // namespace qm::memory
