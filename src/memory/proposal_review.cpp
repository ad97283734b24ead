/*
 * Takes a memory proposal through review, apply and revert. Each of these steps opens a connection
 * and does its reads, state checks, status update and audit entry in one transaction, so they
 * stand or fall together. Applying a saved_memory proposal also builds an item from the payload,
 * resolves conflicts with it and records a decision. The apply entry keeps a snapshot of the
 * earlier state, and revert reads that snapshot back to restore the proposal's status and
 * reviewed_at. The JSON that apply writes and the fields that check_apply_snapshot demands
 * therefore have to change together.
 */
#include "memory/proposal_review.h"

#include <limits>

#include "core/unicode.h"
#include "memory/memory_proposals.h"
#include "memory/saved_memory.h"
#include "storage/sqlite.h"

namespace qm::memory {
namespace {

using json::Json;

constexpr const char* kProposalMissing = "ERR_NOT_FOUND: memory proposal does not exist";

// Both keys are written even when there is no review time: reviewed_at is then null, which
// read_state turns back into an empty optional.
Json state_json(const std::string& status, const std::optional<std::string>& reviewed_at) {
  return Json::object({{"reviewed_at", reviewed_at ? Json(*reviewed_at) : Json(nullptr)}, {"status", status}});
}

// The row as it stood before apply's UPDATE; the previous_state of the audit entry is taken from
// it.
struct StoredProposal {
  std::string status;
  std::optional<std::string> reviewed_at;
  std::string proposal_type;
  std::string target_scope;
  std::optional<int64_t> source_run_id;
  std::string payload_json;
};

// The saved memory item a proposal payload describes.
struct PayloadItem {
  std::string type, scope, key, value;
  std::optional<int64_t> scope_id;
  std::optional<double> confidence;
  std::optional<std::string> tags;
};

// The pointer leads into the object passed in, so it must not outlive that object or a change to
// it. Null means the key is missing; a key whose value is JSON null gives a pointer to that null.
// Callers make sure first that they hold an object.
const Json* payload_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key and a value of another kind give the same error. An empty string passes here;
// read_payload_item refuses blank keys and values later.
Result<std::string> required_text(const Json& item, const char* key) {
  const Json* v = payload_member(item, key);
  if (!v || !v->is_string()) return err(std::string("ERR_INVALID_PAYLOAD: memory_item.") + key + " is required");
  return v->get<std::string>();
}

// Checks the shape first and the content second, so a missing value is reported before an invalid
// type or scope. The required texts lead to an error, while an optional field of the wrong kind is
// dropped and the item goes on without it.
Result<PayloadItem> read_payload_item(const Json& payload) {
  const Json* item = payload.is_object() ? payload_member(payload, "memory_item") : nullptr;
  if (!item || !item->is_object()) return err("ERR_INVALID_PAYLOAD: saved_memory proposal missing memory_item");
  PayloadItem out;
  QM_TRY(out.type, required_text(*item, "type"));
  QM_TRY(out.scope, required_text(*item, "scope"));
  // Only a number held as a signed integer is taken, so the conversion cannot overflow. Null, a
  // string or a fraction leaves scope_id empty, and validate_saved_memory_scope_id below judges
  // that together with the scope.
  if (const Json* id = payload_member(*item, "scope_id"); id && id->is_number_integer() && !id->is_number_unsigned())
    out.scope_id = id->get<int64_t>();
  QM_TRY(out.key, required_text(*item, "key"));
  QM_TRY(out.value, required_text(*item, "value"));
  QM_CHECK(validate_saved_memory_type(out.type));
  QM_CHECK(validate_saved_memory_scope(out.scope));
  // Trimming serves the test alone; key and value are stored with their surrounding spaces.
  if (unicode::trim(out.key).empty()) return err("ERR_INVALID_KEY: key must not be empty");
  if (unicode::trim(out.value).empty()) return err("ERR_INVALID_VALUE: value must not be empty");
  QM_CHECK(validate_saved_memory_scope_id(out.scope, out.scope_id));
  if (const Json* c = payload_member(*item, "confidence"); c && c->is_number()) out.confidence = c->get<double>();
  // Elements that are not strings are skipped: ["a", 7, "b"] becomes "a,b". An empty array or ["
  // "] leaves tags unset, so the column gets NULL and not a blank text.
  if (const Json* tags = payload_member(*item, "tags"); tags && tags->is_array()) {
    std::string joined;
    // A flag is used because joined may still be empty after the first tag: ["", "b"] gives ",b".
    bool first = true;
    for (const Json& tag : *tags) {
      if (!tag.is_string()) continue;
      if (!first) joined += ",";
      joined += tag.get<std::string>();
      first = false;
    }
    if (!unicode::trim(joined).empty()) out.tags = joined;
  }
  return out;
}

// Gives null for a missing key, so the decision record has the same keys whatever the payload
// holds.
Json copied(const Json& payload, const char* key) {
  const Json* v = payload.is_object() ? payload_member(payload, key) : nullptr;
  return v ? *v : Json(nullptr);
}

// Runs on the caller's transaction, and an error from any step is passed up so that the apply
// fails as a whole. The order is fixed by the data: conflict resolution needs the id of the
// inserted item, and the decision needs the ids that resolution returns.
Result<int64_t> materialise_saved_memory(sqlite::Connection& tx, int64_t proposal_id, const std::string& payload_text) {
  auto payload = json::parse(payload_text, json::Duplicates::keep_last);
  if (!payload.ok()) return err("ERR_INVALID_PAYLOAD: proposal payload is not valid JSON: " + payload.error());
  QM_TRY(auto item, read_payload_item(*payload));
  // source_kind and source_id lead from the item back to its proposal: ?7 is the proposal id, not
  // an id from the payload.
  QM_CHECK(tx.execute(
      "INSERT INTO saved_memory_items (type, scope, scope_id, key, value, confidence, status, source_kind, source_id, "
      "tags, pinned) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'active', 'memory_proposal', ?7, ?8, 0)",
      item.type, item.scope, item.scope_id, item.key, item.value, item.confidence, proposal_id, item.tags));
  // Taken right after the insert, because a later insert on this connection would replace it.
  const int64_t item_id = tx.last_insert_rowid();
  QM_TRY(auto deprecated, resolve_saved_memory_conflicts_for_item(tx, item_id, "apply_saved_memory_proposal"));
  // Stays an empty array when nothing was deprecated, so conflicts_deprecated is a list in each
  // case.
  Json ids = Json::array();
  for (int64_t id : deprecated) ids.push_back(id);
  QM_CHECK(insert_saved_memory_decision(tx, item_id, "created_from_proposal",
                                        "Created from an accepted/applied memory proposal.",
                                        Json::object({{"conflicts_deprecated", ids},
                                                      {"evidence", copied(*payload, "evidence")},
                                                      {"proposal_id", proposal_id},
                                                      {"proposal_kind", copied(*payload, "kind")},
                                                      {"source_message_id", copied(*payload, "source_message_id")},
                                                      {"source_thread_id", copied(*payload, "source_thread_id")}})));
  return item_id;
}

// A state snapshot as stored in an apply entry; reviewed_at may be missing or null.
Result<std::pair<std::string, std::optional<std::string>>> read_state(const Json& doc, const char* key) {
  const Json* state = payload_member(doc, key);
  // The messages in this function and in check_apply_snapshot carry no ERR_ code;
  // revert_memory_proposal puts its own prefix before them.
  if (!state) return err(std::string("missing field `") + key + "`");
  if (!state->is_object())
    return err("invalid type: " + json::describe_kind(*state) + ", expected struct ProposalStateSnapshot");
  const Json* status = payload_member(*state, "status");
  if (!status) return err("missing field `status`");
  if (!status->is_string()) return err("invalid type: " + json::describe_kind(*status) + ", expected a string");
  std::optional<std::string> reviewed_at;
  if (const Json* r = payload_member(*state, "reviewed_at"); r && !r->is_null()) {
    if (!r->is_string()) return err("invalid type: " + json::describe_kind(*r) + ", expected a string");
    reviewed_at = r->get<std::string>();
  }
  return std::pair{status->get<std::string>(), reviewed_at};
}

// Checks the apply snapshot's required fields the way the stored document was written.
Status check_apply_snapshot(const Json& doc) {
  if (!doc.is_object()) return err("invalid type: " + json::describe_kind(doc) + ", expected struct ApplyActionData");
  // Both states are checked although revert restores just previous_state, because next_state is
  // copied into the revert entry.
  for (const char* key : {"previous_state", "next_state"}) QM_CHECK(read_state(doc, key));
  for (const char* key : {"proposal_type", "target_scope"}) {
    const Json* v = payload_member(doc, key);
    if (!v) return err(std::string("missing field `") + key + "`");
    if (!v->is_string()) return err("invalid type: " + json::describe_kind(*v) + ", expected a string");
  }
  const Json* ids = payload_member(doc, "created_saved_memory_item_ids");
  if (!ids) return err("missing field `created_saved_memory_item_ids`");
  if (!ids->is_array()) return err("invalid type: " + json::describe_kind(*ids) + ", expected a sequence");
  // An empty array passes, as apply writes one for proposals that create no item; a single element
  // of another kind refuses the whole snapshot.
  for (const Json& id : *ids) {
    if (!id.is_number_integer() || id.is_number_unsigned())
      return err("invalid type: " + json::describe_kind(id) + ", expected i64");
  }
  return {};
}

}  // namespace

Status review_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id,
                              ReviewMemoryProposalRequest req) {
  // Tested before the database is opened, and req.status can then go into the row and the action
  // name as it is.
  if (req.status != "accepted" && req.status != "rejected")
    return err("ERR_INVALID_STATUS: status must be accepted|rejected");
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    // Read before the UPDATE, which overwrites the status and review time that the audit entry has
    // to record.
    QM_TRY(auto before, tx.query_optional(
                            "SELECT status, reviewed_at FROM memory_proposals WHERE id = ?1",
                            [](const sqlite::Statement& r) {
                              return std::pair{r.get_text(0), r.get_optional_text(1)};
                            },
                            proposal_id));
    if (!before) return err(kProposalMissing);
    QM_CHECK(tx.execute("UPDATE memory_proposals SET status = ?2, reviewed_at = " QM_SQL_NOW " WHERE id = ?1",
                        proposal_id, req.status));
    // "set_now" is a marker, not a time: the timestamp is computed inside the UPDATE and is not
    // read back.
    Json data = Json::object({{"next_state", state_json(req.status, std::string("set_now"))},
                              {"previous_state", state_json(before->first, before->second)}});
    // The verdict is part of the action name, which becomes "review:accepted" or
    // "review:rejected".
    QM_CHECK(insert_memory_proposal_action(tx, proposal_id, "review:" + req.status, req.actor, req.notes, data));
    return {};
  });
}

Status apply_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id,
                             ApplyMemoryProposalRequest req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_TRY(auto stored, tx.query_optional(
                            "SELECT status, reviewed_at, proposal_type, target_scope, source_run_id, payload_json "
                            "FROM memory_proposals WHERE id = ?1",
                            [](const sqlite::Statement& r) {
                              // The fields are filled by position, so the SELECT list, these reads
                              // and the members of StoredProposal have to keep one order.
                              return StoredProposal{r.get_text(0), r.get_optional_text(1),  r.get_text(2),
                                                    r.get_text(3), r.get_optional_int64(4), r.get_text(5)};
                            },
                            proposal_id));
    if (!stored) return err(kProposalMissing);
    if (stored->status == "rejected") return err("ERR_INVALID_STATE: rejected proposal cannot be applied");
    if (stored->status == "applied") return err("ERR_INVALID_STATE: proposal already applied");
    const bool saved_memory = stored->proposal_type == "saved_memory";
    // Proposals of other types may be applied without a review, for example straight from pending.
    if (saved_memory && stored->status != "accepted")
      return err("ERR_INVALID_STATE: saved memory proposals must be accepted before apply");
    // COALESCE keeps the time of an earlier review; the current time goes in when there was none.
    QM_CHECK(
        tx.execute("UPDATE memory_proposals SET status = 'applied', "
                   "reviewed_at = COALESCE(reviewed_at, " QM_SQL_NOW ") WHERE id = ?1",
                   proposal_id));
    Json created = Json::array();
    if (saved_memory) {
      // An error here leaves the lambda, so the 'applied' status set above is not kept for a
      // payload that yields no item.
      QM_TRY(int64_t item_id, materialise_saved_memory(tx, proposal_id, stored->payload_json));
      created.push_back(item_id);
    }
    // This is the snapshot a later revert depends on. Renaming a key here would also make entries
    // already stored fail check_apply_snapshot. next_state again holds a marker in place of a
    // time, while previous_state holds the real values.
    Json data = Json::object({{"created_saved_memory_item_ids", created},
                              {"next_state", state_json("applied", std::string("set_now_or_existing"))},
                              {"previous_state", state_json(stored->status, stored->reviewed_at)},
                              {"proposal_type", stored->proposal_type},
                              {"source_run_id", stored->source_run_id ? Json(*stored->source_run_id) : Json(nullptr)},
                              {"target_scope", stored->target_scope}});
    QM_CHECK(insert_memory_proposal_action(tx, proposal_id, "apply", req.actor, req.notes, data));
    return {};
  });
}

// A proposal can be applied, reverted and applied again, so the newest apply entry is the one to
// undo, and each revert records the id of the apply it undid. If apply 7 was reverted and the
// proposal then applied as 9, the earlier revert names 7 and does not block reverting 9.
Status revert_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id,
                              RevertMemoryProposalRequest req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_TRY(auto status, tx.query_optional(
                            "SELECT status FROM memory_proposals WHERE id = ?1",
                            [](const sqlite::Statement& r) { return r.get_text(0); }, proposal_id));
    if (!status) return err(kProposalMissing);
    if (*status != "applied") return err("ERR_INVALID_STATE: only applied proposals can be reverted");
    QM_TRY(auto apply, tx.query_optional(
                           "SELECT id, data_json FROM memory_proposal_actions WHERE proposal_id = ?1 "
                           "AND action = 'apply' ORDER BY created_at DESC, id DESC LIMIT 1",
                           [](const sqlite::Statement& r) {
                             return std::pair{r.get_int64(0), r.get_optional_text(1)};
                           },
                           proposal_id));
    // No apply entry and an entry without data are told apart, since the second still shows that
    // an apply was recorded.
    if (!apply) return err("ERR_INVALID_STATE: no apply action found to revert");
    if (!apply->second) return err("ERR_INVALID_STATE: apply action missing data_json");
    auto doc = json::parse(*apply->second, json::Duplicates::keep_last);
    if (!doc.ok()) return err("ERR_INVALID_STATE: bad apply snapshot: " + doc.error());
    if (auto checked = check_apply_snapshot(*doc); !checked.ok())
      return err("ERR_INVALID_STATE: bad apply snapshot: " + checked.error());

    QM_TRY(auto reverts, tx.query(
                             "SELECT data_json FROM memory_proposal_actions WHERE proposal_id = ?1 "
                             "AND action = 'revert_apply' ORDER BY created_at DESC, id DESC",
                             [](const sqlite::Statement& r) { return r.get_optional_text(0); }, proposal_id));
    for (const auto& text : reverts) {
      // An entry without readable data cannot name an apply, so it is passed over and does not
      // stop the revert.
      if (!text) continue;
      auto revert = json::parse(*text, json::Duplicates::keep_last);
      if (!revert.ok() || !revert->is_object()) continue;
      const Json* id = payload_member(*revert, "apply_action_id");
      if (id && id->is_number_integer() && !id->is_number_unsigned() && id->get<int64_t>() == apply->first)
        return err("ERR_INVALID_STATE: latest apply already reverted");
    }

    // value() needs no test here, because check_apply_snapshot has already run read_state on the
    // same document and key.
    auto restored = read_state(*doc, "previous_state").value();
    // An empty reviewed_at is written as NULL, so a proposal applied without a review goes back to
    // having no review time.
    QM_CHECK(tx.execute("UPDATE memory_proposals SET status = ?2, reviewed_at = ?3 WHERE id = ?1", proposal_id,
                        restored.first, restored.second));
    // Seen from the revert, the state before it is the apply's next_state, so reviewed_at in there
    // is the marker text; restored_state holds the values just written to the row. Both keys are
    // known to exist from the snapshot check.
    Json data = Json::object({{"apply_action_id", apply->first},
                              {"previous_state", (*doc)["next_state"]},
                              {"restored_state", (*doc)["previous_state"]}});
    QM_CHECK(insert_memory_proposal_action(tx, proposal_id, "revert_apply", req.actor, req.notes, data));
    return {};
  });
}

}  // namespace qm::memory
