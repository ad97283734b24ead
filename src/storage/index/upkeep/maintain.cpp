// Bringing the index up to date after committed changes by touching only what changed: the change
// log (source_changes.h) names the edited and deleted messages and the renamed or moved threads,
// projects and sessions, and messages above the highest id the index has seen are new. Their old
// documents leave, their current ones are written, and our term statistics follow, so the index
// then holds what a rebuild from scratch would hold.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/fault_points.h"
#include "storage/index/file/documents.h"
#include "storage/index/index.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/search/ranking.h"
#include "storage/index/upkeep/maintain.h"
#include "storage/index/upkeep/rebuild.h"
#include "storage/index/upkeep/source_changes.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// Log entries taken in before they are cleared away.
constexpr int64_t kClearAfter = 1024;

// Document numbers are never reused until a rebuild; past this share of unused ones, rebuild.
bool needs_compaction(const DocTable& docs) { return docs.slots() > 2 * static_cast<size_t>(docs.live()) + 65536; }

// What the database holds now for everything the changes touched.
struct Plan {
  SourceState now;
  std::map<int64_t, OwnedDocument> documents;  // written anew, by message id
  std::set<int64_t> leaving;                   // messages whose indexed document goes first
  std::set<int64_t> threads, projects;         // whose indexed documents all go first
  int64_t count_change = 0;
  int64_t seen_up_to = 0;  // the highest message id the index had seen: none above it is indexed
};

bool is_new(const Plan& plan, int64_t message_id) { return message_id > plan.seen_up_to; }

}  // namespace

// The statements that read what the changes touched, kept on the handle's database connection.
class PlanReader {
 public:
  static Result<PlanReader> prepare(sqlite::Connection& db) {
    PlanReader r;
    const std::string base = kDocumentsSql;
    QM_TRY(r.above_, db.prepare(base + " WHERE m.id > ?1 ORDER BY m.id"));
    QM_TRY(r.message_, db.prepare(base + " WHERE m.id = ?1"));
    QM_TRY(r.thread_, db.prepare(base + " WHERE t.id = ?1"));
    QM_TRY(r.project_, db.prepare(base + " WHERE p.id = ?1"));
    QM_TRY(r.session_, db.prepare(base + " WHERE s.id = ?1"));
    return r;
  }

  Status read(Plan& plan, const SourceState& then, const std::vector<SourceChange>& changes) {
    std::set<std::pair<char, int64_t>> seen;
    for (const auto& c : changes) {
      const bool message = c.kind == 'i' || c.kind == 'u' || c.kind == 'd';
      // Messages above the old highest id are read by the range below.
      if (message && c.item_id > then.messages_seq) continue;
      if (!seen.emplace(message ? 'm' : c.kind, c.item_id).second) continue;
      if (message) plan.leaving.insert(c.item_id);
      if (c.kind == 't') plan.threads.insert(c.item_id);
      if (c.kind == 'p') plan.projects.insert(c.item_id);
      sqlite::Statement& stmt = message ? message_ : c.kind == 't' ? thread_ : c.kind == 'p' ? project_ : session_;
      QM_CHECK(collect(stmt, c.item_id, plan));
    }
    return collect(above_, then.messages_seq, plan);
  }

 private:
  Status collect(sqlite::Statement& stmt, int64_t key, Plan& plan) {
    stmt.bind(1, key);
    Status outcome;
    while (true) {
      int rc = sqlite3_step(stmt.raw());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        outcome = err("Failed to iterate messages: " + std::string(sqlite3_errmsg(sqlite3_db_handle(stmt.raw()))));
        break;
      }
      auto row = view_document_row(stmt.raw());
      if (!row.ok()) {
        outcome = std::move(row).take_error();
        break;
      }
      plan.leaving.insert(row->message_id);
      plan.documents.insert_or_assign(row->message_id, own(*row));
    }
    (void)stmt.reset();
    return outcome;
  }

  sqlite::Statement above_, message_, thread_, project_, session_;
};

namespace {

// Reads the plan in one read transaction; nothing when the log cannot be followed.
Result<std::optional<Plan>> read_plan(sqlite::Connection& db, PlanReader& reader, const SourceState& then,
                                      const SourceState& now) {
  QM_TRY(auto changes, read_changes(db, then.changes_seq, now.changes_seq));
  if (!changes) return std::optional<Plan>();
  Plan plan;
  plan.now = now;
  plan.seen_up_to = then.messages_seq;
  QM_CHECK(reader.read(plan, then, *changes));
  QM_TRY(plan.count_change, message_count_change(db, then, *changes));
  return std::optional<Plan>(std::move(plan));
}

struct Edits {
  std::map<std::string, PostingEdit> words, scope;
};

void note_scope(Edits& edits, const DocumentRow& doc, uint32_t number, bool joining) {
  for (const std::string& token : {scope_token('p', doc.project_id), scope_token('t', doc.thread_id)}) {
    PostingEdit& e = edits.scope[token];
    if (joining) e.added.emplace_back(number, 1);
    else e.removed.push_back(number);
  }
}

}  // namespace

// Prepared once per loaded index, on its connection.
struct MaintenanceStatements {
  static Result<MaintenanceStatements> prepare(sqlite::Connection& index) {
    MaintenanceStatements m;
    QM_TRY(m.writer, DocumentWriter::prepare(index));
    QM_TRY(m.put_meta, prepare_write_meta(index));
    QM_TRY(m.put_slots, DocTable::prepare_save(index));
    return m;
  }
  DocumentWriter writer;
  sqlite::Statement put_meta, put_slots;
};

namespace {

class Applier {
 public:
  Applier(LoadedIndex& index, MaintenanceStatements& statements, Tokenizer& tokenizer)
      : index_(index), statements_(statements), tokenizer_(tokenizer) {}

  Status apply(Plan& plan) {
    for (int64_t thread : plan.threads) QM_CHECK(leave_all('t', thread, plan));
    for (int64_t project : plan.projects) QM_CHECK(leave_all('p', project, plan));
    for (int64_t message : plan.leaving) {
      if (!is_new(plan, message)) QM_CHECK(leave(message));
    }
    for (const auto& [id, doc] : plan.documents) {
      DocTerms terms = count_terms(tokenizer_, doc.project_name, doc.thread_title, doc.content);
      const uint32_t number = index_.docs.add(id, terms.length);
      if (auto added = statements_.writer.add(doc.view()); !added.ok())
        return err("Failed to add document: " + added.error());
      for (size_t i = 0; i < terms.terms.size(); ++i) {
        PostingEdit& e = edits_.words[terms.terms[i].first];
        e.added.emplace_back(number, terms.terms[i].second);
        e.added_places.push_back(std::move(terms.places[i]));
      }
      note_scope(edits_, doc.view(), number, true);
    }
    auto written = write_statistics();
    if (!written.ok()) return err("Failed to commit index: " + written.error());
    return {};
  }

 private:
  // The documents of a thread or project are those its scope token names.
  Status leave_all(char kind, int64_t id, Plan& plan) {
    auto postings = index_.scope.read_shared(scope_token(kind, id));
    if (!postings.ok()) return err("Failed to remove document: " + postings.error());
    QM_CHECK(read_all_ids());
    const DocTable& docs = index_.docs;
    (*postings)->for_each([&](uint32_t doc, uint32_t) {
      if (doc < docs.slots() && docs.is_live(doc)) plan.leaving.insert(docs.message_id(doc));
    });
    return {};
  }

  // Finding an indexed message by its id needs every chunk of ids; only removals ask for them.
  Status read_all_ids() {
    if (auto read = index_.docs.read_all_ids(index_.conn); !read.ok())
      return err("Failed to remove document: " + read.error());
    return {};
  }

  Status leave(int64_t message_id) {
    QM_CHECK(read_all_ids());
    auto number = index_.docs.doc_of(message_id);
    if (!number) return {};
    auto old = statements_.writer.remove(message_id);
    if (!old.ok()) return err("Failed to remove document: " + old.error());
    if (!*old) return err("Failed to remove document: document " + std::to_string(message_id) + " is missing");
    const OwnedDocument& doc = **old;
    DocTerms terms = count_terms(tokenizer_, doc.project_name, doc.thread_title, doc.content);
    for (auto& [term, frequency] : terms.terms) edits_.words[term].removed.push_back(*number);
    note_scope(edits_, doc.view(), *number, false);
    index_.docs.remove(*number);
    return {};
  }

  Status write_statistics() {
    const DocTable& docs = index_.docs;
    const double average = docs.average_length();
    for (auto& [term, edit] : edits_.words) {
      std::sort(edit.removed.begin(), edit.removed.end());
      QM_TRY(bool remains, index_.words.apply(term, edit));
      if (!remains) {
        QM_CHECK(index_.bounds.drop(term));
        continue;
      }
      if (edit.added.empty()) continue;
      QM_TRY(std::optional<TermBound> kept, index_.bounds.read(term));
      // A bound that covers the new documents at its own average still covers them at any other
      // (scaled_bound), so the row is only written when one of them goes above it.
      auto part_at = [&](const std::pair<uint32_t, uint32_t>& added, double at) {
        return term_part(added.second, bm25_length_norm(docs.length(added.first), at));
      };
      if (kept && std::all_of(edit.added.begin(), edit.added.end(),
                              [&](const auto& a) { return part_at(a, kept->part_average) <= kept->max_part; })) {
        continue;
      }
      double bound = kept ? scaled_bound(kept->max_part, kept->part_average, average) : 0.0;
      for (const auto& added : edit.added) bound = std::max(bound, part_at(added, average));
      QM_CHECK(index_.bounds.put(term, TermBound{bound, average}));
    }
    for (auto& [token, edit] : edits_.scope) {
      std::sort(edit.removed.begin(), edit.removed.end());
      QM_TRY(bool remains, index_.scope.apply(token, edit));
      (void)remains;
    }
    return index_.docs.save(statements_.put_slots);
  }

  LoadedIndex& index_;
  MaintenanceStatements& statements_;
  Tokenizer& tokenizer_;
  Edits edits_;
};

void touch(const fs::path& dir) { ::utimensat(AT_FDCWD, dir.c_str(), nullptr, 0); }

// Applies the plan inside the caller's write transaction of the index and commits it; the handle
// forgets its index on failure, so nothing half-applied stays in memory.
Status apply_plan(OpenIndex& handle, LoadedIndex& index, Plan& plan) {
  Tokenizer* tokenizer = handle.tokenizer();
  if (!tokenizer)
    return err("Failed to create index writer: the tokenizer of " + std::string(kEngineName) + " is missing");
  if (!index.maintenance) {
    auto prepared = MaintenanceStatements::prepare(index.conn);
    if (!prepared.ok()) return err("Failed to create index writer: " + prepared.error());
    index.maintenance = std::make_shared<MaintenanceStatements>(std::move(prepared).value());
  }
  auto applied = [&]() -> Status {
    // Only the chunk that new documents join is read here: finding an indexed message by its id
    // needs every chunk, which only a removal or a rename reads.
    if (auto read = index.docs.read_last_ids(index.conn); !read.ok())
      return err("Failed to create index writer: " + read.error());
    if (auto marked = handle.before_unflushed_write(); !marked.ok())
      return err("Failed to create index writer: " + marked.error());
    QM_CHECK(Applier(index, *index.maintenance, *tokenizer).apply(plan));
    IndexMeta& meta = index.meta;
    meta.doc_count = index.docs.live();
    meta.slot_count = static_cast<int64_t>(index.docs.slots());
    meta.token_count = index.docs.total_tokens();
    meta.db_messages += plan.count_change;
    meta.state = plan.now;
    if (auto written = write_meta(index.maintenance->put_meta, meta); !written.ok()) {
      return err("Failed to commit index: " + written.error());
    }
    QM_CHECK(fault_points::reach("update_index: changes written"));
    if (auto committed = index.conn.exec("COMMIT"); !committed.ok())
      return err("Failed to commit index: " + committed.error());
    return {};
  }();
  if (!applied.ok()) {
    (void)index.conn.exec("ROLLBACK");
    handle.drop_index();
    return applied;
  }
  handle.freshness = Freshness{index.meta.db_messages, false};
  return {};
}

// Taking a document out one by one (reading it back, splitting it into words, editing each word's
// list) costs about kOneByOne times what a rebuild spends on a document, so past that share of the
// documents a rebuild is cheaper: deleting a project that is half of the capsule would otherwise
// take many rebuilds' time. An import's documents are written one by one at several times the cost
// a rebuild spends on each, so only an import that is small beside the capsule is taken in that way.
constexpr size_t kOneByOne = 32;
bool cheaper_to_rebuild(const Plan& plan, const DocTable& docs, ChangeOrigin origin) {
  const size_t touched = plan.documents.size() + plan.leaving.size();
  const auto live = static_cast<size_t>(docs.live());
  if (origin == ChangeOrigin::import) return touched > live / 8 + 2000;
  return touched > live / kOneByOne + 256;
}

Status clear_taken_in(sqlite::Connection& db, int64_t upto) {
  QM_TRY(std::optional<int64_t> oldest, oldest_change(db));
  if (oldest && upto - *oldest + 1 >= kClearAfter) QM_CHECK(clear_changes(db, upto));
  return {};
}

}  // namespace

namespace {

bool needs_full_rebuild(OpenIndex& handle, const LoadedIndex& loaded) {
  const IndexMeta& meta = loaded.meta;
  return !is_current_format(meta) || loaded.fields_error || !meta.state.tracked || !(meta.source == handle.source()) ||
         needs_compaction(loaded.docs);
}

// What the database holds now, read in one read transaction of it; with `from`, the plan of
// everything that changed since that state, else only the state itself (an empty plan).
Result<std::optional<Plan>> plan_from(OpenIndex& handle, sqlite::Connection& db, const SourceState* from) {
  QM_CHECK(db.exec("BEGIN"));
  auto result = [&]() -> Result<std::optional<Plan>> {
    auto now = read_source_state(db);
    if (!now.ok()) return err("Failed to iterate messages: " + now.error());
    if (!now->tracked) return std::optional<Plan>();
    if (!from || *now == *from) return std::optional<Plan>(Plan{*now});
    if (!handle.plan_reader) {
      QM_TRY(PlanReader reader, PlanReader::prepare(db));
      handle.plan_reader = std::make_shared<PlanReader>(std::move(reader));
    }
    return read_plan(db, *handle.plan_reader, *from, *now);
  }();
  (void)db.exec("COMMIT");
  return result;
}

// Several processes of the app may keep one capsule's index: each takes the index's write lock
// before it plans, and reads the index again under it when another one wrote meanwhile, so every
// plan is made against the state it is applied to.
constexpr int kAttempts = 3;  // a file replaced by a rebuild elsewhere each time, before holding them off

}  // namespace

namespace {

enum class Step { done, rebuild, again };

// One attempt at taking the changes in; `again` when the index file was replaced meanwhile, which
// cannot happen while `dir_held` (the index directory's lock keeps rebuilds out).
Result<Step> take_in(OpenIndex& handle, sqlite::Connection& db, ChangeOrigin origin, bool dir_held) {
  auto index = handle.index();
  // An index that cannot be read for now (a full disk, a lock held elsewhere) is not thrown away.
  if (!index.ok() && is_transient(index.error())) return err("Failed to open index: " + index.error());
  if (!index.ok() || !*index || needs_full_rebuild(handle, **index)) return Step::rebuild;

  // Without the lock first: nothing to take in is the common case of a search.
  QM_TRY(std::optional<Plan> state, plan_from(handle, db, nullptr));
  if (!state) return Step::rebuild;
  if (state->now == (*index)->meta.state) {
    // Counts that disagree with nothing left to take in: messages the index cannot hold (no
    // project), or a damaged record of how many there were.
    const IndexMeta& meta = (*index)->meta;
    if (meta.doc_count != meta.db_messages) {
      QM_TRY(int64_t messages, count_messages(db));
      if (messages != meta.db_messages) return Step::rebuild;
    }
    touch(handle.dir());
    (void)clear_taken_in(db, state->now.changes_seq);
    return Step::done;
  }

  QM_CHECK(fault_points::reach("update_index: about to lock the index"));
  if (auto begun = (*index)->conn.exec("BEGIN IMMEDIATE"); !begun.ok()) {
    handle.drop_index();
    return err("Failed to create index writer: " + begun.error());
  }
  auto locked = handle.recheck_in_transaction();
  if (!locked.ok()) {
    handle.drop_index();
    return Step::rebuild;
  }
  if (!*locked) {
    (void)(*index)->conn.exec("ROLLBACK");
    handle.drop_index();
    if (dir_held)
      return err("Failed to create index writer: the index file was replaced while its directory was locked");
    return Step::again;
  }
  LoadedIndex& loaded = **locked;
  auto give_up_lock = [&] {
    (void)loaded.conn.exec("ROLLBACK");
    handle.drop_index();
  };
  if (needs_full_rebuild(handle, loaded)) {
    give_up_lock();
    return Step::rebuild;
  }
  auto planned = plan_from(handle, db, &loaded.meta.state);
  if (!planned.ok()) {
    give_up_lock();
    return std::move(planned).take_error();
  }
  if (!*planned || cheaper_to_rebuild(**planned, loaded.docs, origin)) {
    give_up_lock();
    return Step::rebuild;
  }
  Plan& plan = **planned;
  if (plan.now == loaded.meta.state) {
    (void)loaded.conn.exec("ROLLBACK");  // another process took it in meanwhile
  } else {
    QM_CHECK(apply_plan(handle, loaded, plan));
  }
  touch(handle.dir());
  (void)clear_taken_in(db, plan.now.changes_seq);
  return Step::done;
}

}  // namespace

Status bring_up_to_date(OpenIndex& handle, ChangeOrigin origin) {
  QM_CHECK(fault_points::reach("update_index: started"));
  QM_TRY(sqlite::Connection * db, handle.database());
  for (int attempt = 1;; ++attempt) {
    QM_TRY(Step step, take_in(handle, *db, origin, false));
    if (step == Step::done) return {};
    if (step == Step::again && attempt < kAttempts) continue;
    if (step == Step::again) {
      // Rebuilds elsewhere kept replacing the file: hold them off and take the changes in.
      QM_TRY(FolderLock held, hold_index_dir(handle));
      QM_TRY(Step last, take_in(handle, *db, origin, true));
      if (last == Step::done) return {};
      return rebuild_holding(handle, std::move(held));
    }
    // Another process may have rebuilt the index while this one waited to: its index then serves,
    // and what changed since it was built is taken in on the next attempt.
    if (attempt == kAttempts) return rebuild_in_full(handle);
    QM_TRY(bool rebuilt, rebuild_unless_replaced(handle));
    if (rebuilt) return {};
  }
}

Status update_index_for_capsule(const fs::path& db_path) {
  auto session = open_index_for(db_path);
  return guarded(*session, [&] { return bring_up_to_date(*session); });
}

Status update_index_after_import(const fs::path& db_path) {
  auto session = open_index_for(db_path);
  return guarded(*session, [&] { return bring_up_to_date(*session, ChangeOrigin::import); });
}

}  // namespace qm::storage::index
