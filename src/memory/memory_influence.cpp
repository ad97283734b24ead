/*
 * Tallies how runs used each saved memory and how users judged it, and records new judgments. The
 * statistics start from one zeroed row per existing memory, then fold in the traces parsed from
 * run JSON and the grouped judgments. Both folds only update rows already seeded, so entries for a
 * memory that no longer exists drop out. The write path checks a judgment against the provenance
 * stored in the ablation run before it inserts anything.
 */
#include "memory/memory_influence.h"

#include <map>

#include "core/json.h"
#include "storage/sqlite.h"

namespace qm::memory {
namespace {

using json::Json;

// The result points into `object`, so it is valid only while that document lives unchanged. A
// non-object gives null just like a missing key, which lets callers walk untrusted shapes with a
// null check per step.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> as_i64(const Json* value) {
  if (!value || !value->is_number_integer() || value->is_number_unsigned()) return std::nullopt;
  return value->get<int64_t>();
}

}  // namespace

Result<std::vector<MemoryExplainabilityStatsRow>> get_memory_explainability_stats(
    const std::filesystem::path& db_path) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // Keyed by id, so the rows come out in ascending id order.
  std::map<int64_t, MemoryExplainabilityStatsRow> stats;
  QM_TRY(auto ids, conn.query("SELECT id FROM saved_memory_items ORDER BY id",
                              [](const sqlite::Statement& r) { return r.get_int64(0); }));
  for (int64_t id : ids) stats[id].memory_id = id;

  // The LIKE test only spares parsing runs without a trace; the structure is still checked below.
  // Its underscore matches any one character, which can only let extra runs through. The order by
  // id matters for last_considered_at.
  QM_TRY(auto runs,
         conn.query("SELECT created_at, request_json FROM runs WHERE request_json LIKE '%\"activation_trace\"%' "
                    "ORDER BY id",
                    [](const sqlite::Statement& r) {
                      return std::pair{r.get_text(0), r.get_text(1)};
                    }));
  for (const auto& [created_at, request_json] : runs) {
    auto doc = json::parse(request_json, json::Duplicates::keep_last);
    // One unreadable run is skipped rather than failing the statistics for all memories.
    if (!doc.ok()) continue;
    const Json* trace = member(*doc, "saved_memory");
    trace = trace ? member(*trace, "activation_trace") : nullptr;
    if (!trace || !trace->is_array()) continue;
    for (const Json& entry : *trace) {
      auto id = as_i64(member(entry, "id"));
      if (!id) continue;
      auto row = stats.find(*id);
      if (row == stats.end()) continue;
      auto& s = row->second;
      ++s.considered_count;
      // Each later run overwrites this, so the run with the highest id wins, even if its timestamp
      // is older.
      s.last_considered_at = created_at;
      const Json* decision = member(entry, "decision");
      const std::string word = decision && decision->is_string() ? decision->get<std::string>() : "";
      // A prefix test, because the injection builder writes both "selected" and
      // "selected_truncated".
      if (decision && decision->is_string() && word.rfind("selected", 0) == 0) {
        ++s.selected_count;
        s.selected_chars += as_i64(member(entry, "estimated_chars")).value_or(0);
      } else if (decision && decision->is_string() && word == "suppressed") {
        ++s.suppressed_count;
      } else {
        // Also takes entries whose decision is missing, not a string or an unknown word, so the
        // three outcome counts still add up to considered_count.
        ++s.excluded_count;
      }
    }
  }

  struct Judged {
    int64_t memory_id;
    std::string judgment;
    int64_t count;
  };
  // Grouping yields at most one row per memory and judgment, so the counts below are assigned, not
  // added.
  QM_TRY(auto judged, conn.query("SELECT memory_id, judgment, COUNT(*) FROM memory_influence_assessments "
                                 "WHERE memory_id IS NOT NULL GROUP BY memory_id, judgment",
                                 [](const sqlite::Statement& r) {
                                   return Judged{r.get_int64(0), r.get_text(1), r.get_int64(2)};
                                 }));
  for (const auto& j : judged) {
    auto row = stats.find(j.memory_id);
    if (row == stats.end()) continue;
    if (j.judgment == "helpful") row->second.helpful_count = j.count;
    else if (j.judgment == "harmful") row->second.harmful_count = j.count;
    else if (j.judgment == "irrelevant") row->second.irrelevant_count = j.count;
    else if (j.judgment == "unclear") row->second.unclear_count = j.count;
  }
  std::vector<MemoryExplainabilityStatsRow> out;
  out.reserve(stats.size());
  for (auto& [id, row] : stats) out.push_back(std::move(row));
  return out;
}

Result<MemoryInfluenceAssessmentRow> create_memory_influence_assessment(const std::filesystem::path& db_path,
                                                                        CreateMemoryInfluenceAssessmentRequest req) {
  // Checked before the database is opened. These are the same four words the statistics count.
  if (req.judgment != "helpful" && req.judgment != "harmful" && req.judgment != "irrelevant" &&
      req.judgment != "unclear")
    return err("Unsupported memory influence judgment: " + req.judgment);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto request_json,
         conn.query_one(
             "SELECT request_json FROM runs WHERE id = ?1",
             [](const sqlite::Statement& r) { return r.get_optional_text(0); }, req.ablation_run_id));
  // Stays empty for null or unparsable request JSON, and both then end in the provenance error.
  std::optional<Json> doc;
  if (request_json) {
    auto parsed = json::parse(*request_json, json::Duplicates::keep_last);
    if (parsed.ok()) doc = std::move(parsed).value();
  }
  const Json* provenance = doc ? member(*doc, "provenance") : nullptr;
  if (!provenance) return err("Ablation run has no provenance record");
  // An absent parent id is an empty optional, which never equals the filled one, so it is rejected
  // like a wrong id.
  if (as_i64(member(*provenance, "parent_run_id")) != std::optional<int64_t>(req.original_run_id))
    return err("Ablation run does not belong to the original run");
  if (req.memory_id) {
    const Json* removed = member(*provenance, "removed_memory");
    if (as_i64(removed ? member(*removed, "id") : nullptr) != req.memory_id)
      return err("Ablation provenance does not match the assessed memory");
  }
  auto inserted = conn.execute(
      "INSERT INTO memory_influence_assessments (memory_id, original_run_id, ablation_run_id, judgment, notes) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      req.memory_id, req.original_run_id, req.ablation_run_id, req.judgment, req.notes);
  if (!inserted.ok()) {
    // Only this code gets the friendlier message; other failures keep their own error.
    if (inserted.code() == ErrorCode::already_exists) return err("This memory comparison already has an assessment");
    return std::move(inserted).take_error();
  }
  // last_insert_rowid() belongs to the connection, so this must run on the one that inserted,
  // before any other insert. It fetches the id and created_at that the insert did not supply.
  return conn.query_one(
      "SELECT id, memory_id, original_run_id, ablation_run_id, judgment, notes, created_at "
      "FROM memory_influence_assessments WHERE id = last_insert_rowid()",
      [](const sqlite::Statement& r) {
        return MemoryInfluenceAssessmentRow{r.get_int64(0), r.get_optional_int64(1), r.get_int64(2), r.get_int64(3),
                                            r.get_text(4),  r.get_optional_text(5),  r.get_text(6)};
      });
}

}  // namespace qm::memory
