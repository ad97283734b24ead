/*
 * Exports a capsule's saved memory as one Markdown and three JSON files, and keeps the latest
 * result for last_export. An export reads and renders everything in memory, notes the target
 * folder in a list beside the database, moves the files in and then drops the note. When the
 * process dies during the moves the note stays, and finish_interrupted_exports works through the
 * list on reopening. The result of the last export is global to the process and guarded by a
 * mutex.
 */
#include "services/memory_portability.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "capsule/runtime_state.h"
#include "core/file_io.h"
#include "core/time.h"
#include "services/bundle_files.h"
#include "storage/sqlite.h"

namespace qm::services::memory_portability {
namespace {

using json::Json;

constexpr const char* kCurrentTruthFile = "quillmere-current-truth.md";
constexpr const char* kMemoryBundleFile = "quillmere-memory-bundle.json";
constexpr const char* kProvenanceFile = "quillmere-provenance.json";
constexpr const char* kConflictsFile = "quillmere-conflicts.json";

// Guards last_export_value: an export writes it while a worker of the memory API may be reading
// it.
std::mutex last_export_mutex;
std::optional<MemoryExportResult> last_export_value;

// The fallback stands in for a missing key and for a value of another type, such as null or a
// number; an empty string is kept.
std::string text_or(const Json& row, const char* key, const char* fallback) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string json_document(const Json& value) { return json::dump_pretty(value, json::Keys::sorted) + "\n"; }

// The folders of exports whose files may not all be in, beside the capsule, one absolute path after
// another, each ended by a NUL (a path may hold a line feed but never a NUL).
std::filesystem::path export_folders_file(const std::filesystem::path& db_path) {
  // Appended to the full name instead of replacing the extension: "/data/a.db" gives
  // "/data/a.db.export-folders".
  return db_path.string() + ".export-folders";
}

std::vector<std::filesystem::path> noted_export_folders(const std::filesystem::path& db_path) {
  std::vector<std::filesystem::path> folders;
  auto text = read_whole_file(export_folders_file(db_path));
  // A list that is missing or cannot be read counts as empty.
  if (!text.ok()) return folders;
  size_t at = 0;
  // Only text ended by a NUL counts. For "/a", NUL, "/b", NUL the ends are found at 2 and 5, which
  // gives both folders; the search from 6 finds nothing and stops. A tail without its NUL is
  // ignored.
  for (size_t end; (end = text->find('\0', at)) != std::string::npos; at = end + 1) {
    if (end > at) folders.emplace_back(text->substr(at, end - at));
  }
  return folders;
}

Status note_export_folders(const std::filesystem::path& db_path, const std::vector<std::filesystem::path>& folders) {
  const std::filesystem::path file = export_folders_file(db_path);
  // A write of the list that a kill cut short leaves its temporary file behind.
  remove_temp_leftovers(file.parent_path(), file.filename().string());
  // No folders is stored as no file. A failed removal is still reported as success, since a stale
  // entry only has its folder looked at again on reopening.
  if (folders.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return {};
  }
  std::string text;
  for (const auto& folder : folders) text += folder.string() + '\0';
  return write_file_atomic(file, text);
}

// Notes the folder (true) or, once nothing is left to move in there, drops it (false).
Status mark_export_folder(const std::filesystem::path& db_path, const std::filesystem::path& folder, bool noted) {
  std::vector<std::filesystem::path> folders = noted_export_folders(db_path);
  // Paths are compared as spelled, so a folder has to be dropped under the same path it was noted
  // with.
  const auto at = std::find(folders.begin(), folders.end(), folder);
  // Already in the wanted state: nothing is written, and a folder is not added twice.
  if (noted == (at != folders.end())) return {};
  if (noted) folders.push_back(folder);
  else folders.erase(at);
  return note_export_folders(db_path, folders);
}

}  // namespace

// A folder given in the request wins over the profile. Otherwise "/data/a.db" with the profile
// "portable" gives "/data/exports/quillmere", and a bare "a.db" gives the relative
// "quillmere-export".
std::filesystem::path export_folder(const std::filesystem::path& db_path, const std::string& profile,
                                    const std::optional<std::string>& export_dir) {
  if (export_dir) return *export_dir;
  if (profile == "dgx" || profile == "dgx_direct") return "/lab/rag/context";
  std::filesystem::path parent = db_path.parent_path();
  // The root is its own parent, so the check for an empty parent alone would miss it.
  if (parent.empty() || db_path == db_path.root_path()) return "quillmere-export";
  return parent / "exports" / "quillmere";
}

std::string current_truth(const std::string& exported_at, const memory::MemoryHealthExport& health,
                          const Json& item_rows) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  line("# Quillmere Current Truth");
  line("");
  line("Exported: " + exported_at);
  line("Source: quillmere local capsule");
  line("");
  line("## Memory Health");
  line("- Active memories: " + std::to_string(health.active_count));
  line("- Deprecated memories: " + std::to_string(health.deprecated_count));
  line("- Pending proposals: " + std::to_string(health.pending_proposal_count));
  line("- Conflicts: " + std::to_string(health.conflict_count));
  line("- Old unconfirmed memories: " + std::to_string(health.old_unconfirmed_count));
  line("");
  line("## Active Saved Memory");
  for (const Json& row : item_rows) {
    auto status = row.find("status");
    // Rows whose status is missing or not a string are left out too.
    if (status == row.end() || !status->is_string() || status->get<std::string>() != "active") continue;
    line("- **" + text_or(row, "type", "memory") + " / " + text_or(row, "scope", "unknown") + " / " +
         text_or(row, "key", "memory") + ":** " + text_or(row, "value", ""));
  }
  line("");
  line("## Conflicts");
  if (health.conflicts.empty()) line("- No active saved-memory conflicts detected.");
  for (const auto& group : health.conflicts) {
    std::string ids;
    // The separator goes before each id but the first: 3 and 7 become "3, 7".
    for (size_t i = 0; i < group.item_ids.size(); ++i) ids += (i ? ", " : "") + std::to_string(group.item_ids[i]);
    line("- " + group.scope + " / " + group.key + ": item ids [" + ids + "]");
  }
  return out;
}

// A failed read returns before any bundle file is touched, though the folder may have been created
// by then.
Result<MemoryExportResult> export_bundle(const std::filesystem::path& db_path, MemoryExportRequest req) {
  // The operating system would see the folder's name end at the NUL and write somewhere else.
  if (req.export_dir && req.export_dir->find('\0') != std::string::npos)
    return err("Export folder must not contain a NUL character");
  const std::string profile = req.profile.value_or("portable");
  const std::filesystem::path folder = export_folder(db_path, profile, req.export_dir);
  QM_CHECK(create_private_dirs(folder));

  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto health, memory::load_health(conn));
  QM_TRY(Json items, memory::load_item_rows(conn, memory::ItemOrder::scope_and_key));
  QM_TRY(Json proposals, memory::load_proposal_rows(conn));
  QM_TRY(Json decisions, memory::load_decision_rows(conn));
  QM_TRY(Json actions, memory::load_proposal_action_rows(conn));

  // Taken once, so that the files and the result carry the same time.
  const std::string exported_at = format_rfc3339(now_utc());
  const Json health_json = json::sorted_keys(to_json(health));
  MemoryExportResult result{exported_at,
                            profile,
                            capsule::path_to_display_text(folder),
                            capsule::path_to_display_text(folder / kCurrentTruthFile),
                            capsule::path_to_display_text(folder / kMemoryBundleFile),
                            capsule::path_to_display_text(folder / kProvenanceFile),
                            capsule::path_to_display_text(folder / kConflictsFile),
                            health};

  std::vector<BundleFile> files;
  // Has to be rendered before the bundle below, which moves the item rows away.
  files.push_back({kCurrentTruthFile, current_truth(exported_at, health, items)});
  files.push_back({kMemoryBundleFile, json_document(Json::object({{"exported_at", exported_at},
                                                                  {"health", health_json},
                                                                  {"pending_proposals", std::move(proposals)},
                                                                  {"profile", profile},
                                                                  {"saved_memory", std::move(items)},
                                                                  {"schema_version", "quillmere.memory_bundle.v1"}}))});
  files.push_back({kProvenanceFile, json_document(Json::object({{"exported_at", exported_at},
                                                                {"memory_proposal_actions", std::move(actions)},
                                                                {"saved_memory_decisions", std::move(decisions)},
                                                                {"schema_version", "quillmere.provenance.v1"}}))});
  // The conflicts are read from health_json again here, which is why the bundle above copies it
  // instead of moving it.
  files.push_back({kConflictsFile, json_document(Json::object({{"conflicts", health_json["conflicts"]},
                                                               {"exported_at", exported_at},
                                                               {"schema_version", "quillmere.conflicts.v1"}}))});
  // Noted before the first file moves in, so that a kill while they move is finished on reopening.
  std::error_code ec;
  // A relative folder would lead elsewhere if the capsule were reopened from another working
  // directory. If it cannot be resolved, it is noted as given.
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  QM_CHECK(mark_export_folder(db_path, ec ? folder : absolute, true));
  // On failure the note is kept, so reopening looks at this folder again, and last_export still
  // gives the earlier result.
  QM_CHECK(replace_bundle_files(folder, files));
  (void)mark_export_folder(db_path, ec ? folder : absolute, false);
  {
    // Reached even if the note could not be dropped, because the files are already in place.
    std::lock_guard<std::mutex> guard(last_export_mutex);
    last_export_value = result;
  }
  return result;
}

// Works as best it can: errors are not reported, and a folder that still has moves left stays
// noted for the next reopening.
void finish_interrupted_exports(const std::filesystem::path& db_path) {
  std::vector<std::filesystem::path> folders = noted_export_folders(db_path);
  // Exports from before folders were noted wrote the default folder.
  (void)finish_interrupted_bundle(export_folder(db_path, "portable", std::nullopt));
  std::vector<std::filesystem::path> left;
  for (const auto& folder : folders) {
    (void)finish_interrupted_bundle(folder);
    if (has_unfinished_moves(folder)) left.push_back(folder);
  }
  // The list is rewritten only if some folder was finished; with nothing noted, both lists are
  // empty and no write happens.
  if (left != folders) (void)note_export_folders(db_path, left);
}

// Empty until an export has succeeded in this process. The caller gets a copy, so it needs no lock
// afterwards.
std::optional<MemoryExportResult> last_export() {
  std::lock_guard<std::mutex> guard(last_export_mutex);
  return last_export_value;
}

}  // namespace qm::services::memory_portability
