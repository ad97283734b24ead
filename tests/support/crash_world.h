// A data directory for crash trials: one capsule with enough messages, saved memory and an earlier
// export that its operations take a while, and the checks of what a killed operation left.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qm::testing {

inline constexpr const char* kCrashCapsule = "capsule.db";
inline constexpr const char* kCrashPassphrase = "crash trial";
// Words that stand in known messages: the index answers for them exactly as the database does
// whenever it reports itself current.
inline constexpr const char* kMarkerWords[] = {"markerbase", "markerold", "markernew", "markerimport", "markersmall"};

struct CrashWorld {
  std::filesystem::path root;

  std::filesystem::path xdg() const { return root / "xdg"; }
  std::filesystem::path data() const { return xdg() / "org.quillmere.app"; }
  std::filesystem::path db() const { return data() / kCrashCapsule; }
  std::filesystem::path tmp() const { return root / "tmp"; }
  std::filesystem::path exports() const { return root / "exports"; }
  // A nested ChatGPT archive with media, and a small plain export, beside the data directory.
  std::filesystem::path big_export() const { return root / "inputs" / "export.zip"; }
  std::filesystem::path small_export() const { return root / "inputs" / "conversations.json"; }
  // The manual message whose text a change trial replaces ("... markerold" by "... markernew").
  int64_t edited_message_id = 0;

  // The driver's environment for this world, with a fault step when one is named.
  std::map<std::string, std::string> env(const std::string& fault_step = "") const;
};

// The world of this process, put back as it was built. It stays at one path and its database keeps
// its file (the index records which file it was built from), so its index starts current.
const CrashWorld& fresh_crash_world();

// Every name below the world's root that a finished operation must not leave: temporary files of
// atomic writes, capsule creation, import folders, index builds and SQLite journals.
std::vector<std::string> leftover_temporaries(const CrashWorld& world);

// Failures of `PRAGMA integrity_check` for every database of the data directory (empty: all ok).
std::vector<std::string> integrity_problems(const CrashWorld& world);

// Whether the index reports itself current (needs no rebuild).
bool index_reports_current(const CrashWorld& world);

// When the index reports itself current, every marker word whose hits differ from the database's
// messages (empty: none, or the index counts as stale).
std::vector<std::string> wrongly_current_index(const CrashWorld& world);

}  // namespace qm::testing
