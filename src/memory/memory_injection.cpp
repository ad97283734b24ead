/*
 * Builds the block of saved memories for a request, plus a trace entry explaining the fate of each
 * item. One query returns the items best first, and a single greedy pass takes them while the
 * limits allow, so the query's order decides who wins a shared key or the last free space. The
 * running totals live in the result itself and steer later decisions in the pass. Chosen lines are
 * gathered by type and joined only once the pass is over.
 */
#include "memory/memory_injection.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/unicode.h"
#include "storage/sqlite.h"

namespace qm::memory {
namespace {

// Every item, best first: active, pinned, scope priority, confirmation, confidence, recency, id.
constexpr const char* kSelectCandidates =
    "SELECT id, type, scope, scope_id, key, value, confidence, pinned, status, "
    "CASE WHEN expires_at IS NOT NULL AND expires_at <= " QM_SQL_NOW
    " THEN 1 ELSE 0 END "
    "FROM saved_memory_items ORDER BY "
    "CASE WHEN status = 'active' THEN 1 ELSE 0 END DESC, pinned DESC, "
    "CASE WHEN scope = 'thread' AND scope_id = ?2 THEN 4 WHEN scope = 'project' AND scope_id = ?1 THEN 3 "
    "WHEN scope = 'global' THEN 2 WHEN scope = 'thread' THEN 1 ELSE 0 END DESC, "
    "COALESCE(last_confirmed_at, '') DESC, COALESCE(confidence, -1) DESC, updated_at DESC, id DESC";

// Filled by position from the query's columns, so the member order must follow the SELECT list.
struct Candidate {
  int64_t id;
  std::string type, scope;
  std::optional<int64_t> scope_id;
  std::string key, value;
  std::optional<double> confidence;
  bool pinned;
  std::string status;
  bool expired;
};

// Keeps each memory on one payload line: a newline left inside the value would otherwise split the
// item.
std::string clean_value(const std::string& value) {
  std::string out = unicode::trim(value);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

bool scope_matches(const Candidate& c, const BuildSavedMemoryInjectionRequest& req) {
  if (c.scope == "global") return true;
  if (c.scope == "project") return c.scope_id == req.project_id;
  if (c.scope == "thread") return c.scope_id == req.thread_id;
  return false;
}

}  // namespace

// Counts Unicode scalars, not bytes, and the dots are part of the limit: with n = 240, a longer
// text keeps 237 scalars plus "...". n must be at least 3, as the subtraction is unsigned.
std::string truncate_chars(std::string_view text, size_t n) {
  if (unicode::scalar_count(text) <= n) return std::string(text);
  return unicode::truncate_scalars(text, n - 3) + "...";
}

Result<BuildSavedMemoryInjectionResult> build_saved_memory_injection(const std::filesystem::path& db_path,
                                                                     BuildSavedMemoryInjectionRequest req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  BuildSavedMemoryInjectionResult out;
  // An absent limit takes the default, while a given one is clamped: 0 items becomes 1, and 50
  // characters becomes 200.
  out.max_items = req.max_items ? std::clamp<int64_t>(*req.max_items, 1, 256) : 24;
  out.max_chars = req.max_chars ? std::clamp<int64_t>(*req.max_chars, 200, 1000000) : 32000;
  const bool cross_thread = req.include_cross_thread_memories.value_or(false);

  QM_TRY(auto candidates, conn.query(
                              kSelectCandidates,
                              [](const sqlite::Statement& r) {
                                return Candidate{r.get_int64(0),           r.get_text(1),       r.get_text(2),
                                                 r.get_optional_int64(3),  r.get_text(4),       r.get_text(5),
                                                 r.get_optional_double(6), r.get_int64(7) != 0, r.get_text(8),
                                                 r.get_int64(9) != 0};
                              },
                              req.project_id, req.thread_id));

  std::map<std::string, std::vector<std::string>> lines_by_type;
  std::map<std::string, std::vector<SavedMemoryInjectionItem>> items_by_type;
  std::set<std::string> chosen_keys;
  for (const Candidate& c : candidates) {
    const std::string cleaned = clean_value(c.value);
    // Starts as excluded with no reason; the branches below fill in the outcome. The preview is
    // cut to 240 scalars, but the last field measures the whole cleaned value.
    SavedMemoryActivationTraceItem trace{c.id,         c.type,
                                         c.scope,      c.scope_id,
                                         c.key,        truncate_chars(cleaned, 240),
                                         c.confidence, c.pinned,
                                         "excluded",   "",
                                         std::nullopt, static_cast<int64_t>(unicode::scalar_count(cleaned))};
    ++out.considered_count;
    std::optional<std::string> line;
    // The order of tests decides the reported reason. Eligibility comes before the limits, so an
    // inactive, expired or out-of-scope item never marks the result as truncated.
    if (c.status != "active") {
      trace.reason = "Memory status is " + c.status + ".";
    } else if (c.expired) {
      trace.reason = "Memory has expired.";
    } else if (!scope_matches(c, req) && !(cross_thread && c.scope == "thread")) {
      // The cross-thread option admits memories of other threads only; those of other projects
      // stay out.
      trace.reason = c.scope + " scope does not match the current project/thread.";
    } else if (chosen_keys.count(c.key)) {
      // Keys are compared across types and scopes. Only selected items claim a key, so one dropped
      // for space does not block a later one.
      trace.decision = "suppressed";
      trace.reason = "A higher-priority active memory with the same key was selected.";
    } else if (out.selected_count >= out.max_items) {
      trace.reason = "Item limit reached (" + std::to_string(out.max_items) + ").";
      out.truncated = true;
    } else {
      std::string full = "- [" + c.scope + ":" + c.key + "] " + cleaned;
      const int64_t length = static_cast<int64_t>(unicode::scalar_count(full));
      const int64_t remaining = out.max_chars - out.total_chars;
      if (length <= remaining) {
        trace.decision = "selected";
        line = std::move(full);
      } else if (remaining >= 25) {
        // With 100 characters left, a line of 140 becomes 97 plus the dots and uses up the limit
        // exactly.
        trace.decision = "selected_truncated";
        line = truncate_chars(full, static_cast<size_t>(remaining));
        out.truncated = true;
      } else {
        // The pass goes on, since a shorter item further down may still fit.
        trace.reason = "Character limit reached (" + std::to_string(out.max_chars) + ").";
        out.truncated = true;
      }
    }
    if (line) {
      trace.reason = "Eligible " + c.scope + " scope" + (c.pinned ? "; pinned" : "") +
                     "; ordered by pin, scope priority, confirmation, confidence, and recency.";
      out.item_ids.push_back(c.id);
      chosen_keys.insert(c.key);
      ++out.selected_count;
      trace.selection_rank = out.selected_count;
      // Must precede the move of the line below. Only item lines count against max_chars; type
      // headings, the query hint and joining newlines do not.
      out.total_chars += static_cast<int64_t>(unicode::scalar_count(*line));
      lines_by_type[c.type].push_back(std::move(*line));
      items_by_type[c.type].push_back(SavedMemoryInjectionItem{c.id, c.type, c.scope, c.scope_id, c.key,
                                                               trace.value_preview, c.confidence, c.pinned});
    }
    out.activation_trace.push_back(std::move(trace));
  }

  std::vector<std::string> payload_lines;
  // A non-blank hint is written even when no memory was selected.
  if (req.query) {
    std::string hint = unicode::trim(*req.query);
    if (!hint.empty()) payload_lines.push_back("Query hint: " + hint);
  }
  // std::map orders the type words by their bytes.
  for (auto& [type, lines] : lines_by_type) {
    payload_lines.push_back(type + ":");
    for (auto& l : lines) payload_lines.push_back(std::move(l));
  }
  // Items follow the payload's grouping by type, whereas item_ids keeps the order of selection.
  for (auto& [type, items] : items_by_type)
    for (auto& item : items) out.items.push_back(std::move(item));
  for (size_t i = 0; i < payload_lines.size(); ++i) {
    if (i) out.payload += "\n";
    out.payload += payload_lines[i];
  }
  // One token per four bytes, rounded up: 10 bytes give 3.
  out.token_estimate = (static_cast<int64_t>(out.payload.size()) + 3) / 4;
  // Includes suppressed items, unlike the excluded_count of the explainability statistics.
  out.excluded_count = out.considered_count - out.selected_count;
  return out;
}

}  // namespace qm::memory
