#include "storage/index/postings/posting_store.h"

#include <algorithm>

namespace qm::storage::index {
namespace {

// Past this many removals from one term, reading all of its chunks at once is cheaper than
// looking each document's chunk up.
constexpr size_t kPointLookups = 16;

// What a term's postings are first given room for: a rare word's fit, a common word's grow in
// huge pages.
constexpr size_t kFirstReserve = size_t{16} << 10;

// The row's blob as the engine holds it, valid until the statement moves on.
std::string_view blob_of(const sqlite::Statement& stmt, int column) {
  const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt.raw(), column));
  return blob ? std::string_view(blob, static_cast<size_t>(sqlite3_column_bytes(stmt.raw(), column)))
              : std::string_view();
}

// Calls f(row, chunk) for every row of the bound statement, whose second column is a chunk.
template <class F>
Status each_row(sqlite::Statement& stmt, F&& f) {
  Status outcome;
  while (outcome.ok()) {
    auto row = stmt.step();
    if (!row.ok()) {
      outcome = std::move(row).take_error();
      break;
    }
    if (!*row) break;
    auto chunk = PostingList::parse(blob_of(stmt, 1));
    if (!chunk.ok()) {
      outcome = std::move(chunk).take_error();
      break;
    }
    f(stmt, std::move(chunk).value());
  }
  (void)stmt.reset();
  return outcome;
}

// Calls f(key, chunk) for every chunk of the term, in document order.
template <class F>
Status each_chunk(sqlite::Statement& all, std::string_view term, F&& f) {
  all.bind(1, term);
  return each_row(all, [&](const sqlite::Statement& row, PostingList chunk) { f(row.get_int64(0), std::move(chunk)); });
}

Status done(sqlite::Statement& stmt) {
  QM_TRY(bool row, stmt.step());
  (void)row;
  return stmt.reset();
}

// Runs a statement of the form (term ?1, first_doc ?2, bytes ?3).
Status run_on_chunk(sqlite::Statement& stmt, std::string_view term, uint32_t first_doc, std::string_view bytes) {
  stmt.bind(1, term);
  stmt.bind(2, static_cast<int64_t>(first_doc));
  stmt.bind_blob(3, bytes);
  return done(stmt);
}

// Runs a statement of the form (rowid ?1, bytes ?2).
Status run_on_row(sqlite::Statement& stmt, int64_t row, std::string_view bytes) {
  stmt.bind(1, row);
  stmt.bind_blob(2, bytes);
  return done(stmt);
}

}  // namespace

Result<PostingStore> PostingStore::prepare(sqlite::Connection& index, PostingTable table, size_t cache_bytes) {
  const std::string t = table == PostingTable::words ? "term_postings" : "scope_postings";
  PostingStore s;
  s.cache_limit_ = cache_bytes;
  QM_TRY(s.all_, index.prepare("SELECT first_doc, postings FROM " + t + " WHERE term = ?1 ORDER BY first_doc"));
  // The last chunk, read only when it is small: the length of a value is in its record header.
  QM_TRY(s.tail_, index.prepare("SELECT first_doc, CASE WHEN length(postings) < ?2 THEN postings END, rowid FROM " + t +
                                " WHERE term = ?1 ORDER BY first_doc DESC LIMIT 1"));
  QM_TRY(s.containing_, index.prepare("SELECT first_doc, postings, rowid FROM " + t +
                                      " WHERE term = ?1 AND first_doc <= ?2 ORDER BY first_doc DESC LIMIT 1"));
  QM_TRY(s.erase_, index.prepare("DELETE FROM " + t + " WHERE term = ?1 AND first_doc = ?2"));
  QM_TRY(s.insert_, index.prepare("INSERT INTO " + t + " (term, first_doc, postings) VALUES (?1, ?2, ?3)"));
  QM_TRY(s.update_, index.prepare("UPDATE " + t + " SET postings = ?3 WHERE term = ?1 AND first_doc = ?2"));
  QM_TRY(s.update_row_, index.prepare("UPDATE " + t + " SET postings = ?2 WHERE rowid = ?1"));
  QM_TRY(s.any_, index.prepare("SELECT 1 FROM " + t + " WHERE term = ?1 LIMIT 1"));
  QM_TRY(s.every_, index.prepare("SELECT term, postings FROM " + t + " ORDER BY term, first_doc"));
  if (table == PostingTable::words) {
    s.has_places_ = true;
    QM_TRY(s.places_at_, index.prepare("SELECT places, rowid FROM term_places WHERE term = ?1 AND first_doc = ?2"));
    QM_TRY(s.places_containing_, index.prepare("SELECT places FROM term_places WHERE term = ?1 AND first_doc <= ?2 "
                                               "ORDER BY first_doc DESC LIMIT 1"));
    QM_TRY(s.erase_places_, index.prepare("DELETE FROM term_places WHERE term = ?1 AND first_doc = ?2"));
    QM_TRY(s.insert_places_, index.prepare("INSERT INTO term_places (term, first_doc, places) VALUES (?1, ?2, ?3)"));
    QM_TRY(s.update_places_, index.prepare("UPDATE term_places SET places = ?3 WHERE term = ?1 AND first_doc = ?2"));
    QM_TRY(s.update_places_row_, index.prepare("UPDATE term_places SET places = ?2 WHERE rowid = ?1"));
  }
  return s;
}

Result<TermPostings> PostingStore::read(std::string_view term) {
  QM_TRY(auto postings, read_shared(term));
  return TermPostings(*postings);
}

Result<std::shared_ptr<const TermPostings>> PostingStore::read_shared(std::string_view term) {
  if (auto it = cache_.find(std::string(term)); it != cache_.end()) {
    recent_.splice(recent_.begin(), recent_, it->second.recent);
    return it->second.postings;
  }
  // The chunks go into one array, read straight from the engine's rows: a list of a common word
  // is megabytes, and in chunks of their own they would be a thousand allocations.
  auto bytes = std::make_shared<PostingBytes>();
  std::vector<std::pair<size_t, size_t>> spans;  // of each chunk in `bytes`
  all_.bind(1, term);
  Status read;
  while (read.ok()) {
    auto row = all_.step();
    if (!row.ok()) read = std::move(row).take_error();
    if (!row.ok() || !*row) break;
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(all_.raw(), 1));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(all_.raw(), 1));
    if (bytes->empty()) bytes->reserve(kFirstReserve);
    spans.emplace_back(bytes->size(), size);
    if (size) bytes->insert(bytes->end(), blob, blob + size);
  }
  (void)all_.reset();
  QM_CHECK(std::move(read));
  std::shared_ptr<const PostingBytes> shared = std::move(bytes);
  auto out = std::make_shared<TermPostings>();
  for (const auto& [at, size] : spans) {
    QM_TRY(PostingList chunk, PostingList::parse(shared, at, size));
    out->add_chunk(std::move(chunk));
  }
  std::shared_ptr<const TermPostings> postings = std::move(out);
  keep(term, postings);
  return postings;
}

void PostingStore::keep(std::string_view term, const std::shared_ptr<const TermPostings>& postings) {
  const size_t bytes = postings->byte_size() + term.size();
  if (bytes > cache_limit_ / 4) return;  // one list may not push out all the others
  recent_.emplace_front(term);
  cache_.emplace(recent_.front(), Kept{postings, recent_.begin()});
  cached_bytes_ += bytes;
  while (cached_bytes_ > cache_limit_) forget(recent_.back());
}

void PostingStore::forget(std::string_view term) {
  auto it = cache_.find(std::string(term));
  if (it == cache_.end()) return;
  cached_bytes_ -= it->second.postings->byte_size() + term.size();
  auto recent = it->second.recent;
  cache_.erase(it);
  recent_.erase(recent);
}

Result<std::optional<size_t>> PostingStore::one_chunk_size(std::string_view term) {
  all_.bind(1, term);
  auto read = [&]() -> Result<std::optional<size_t>> {
    QM_TRY(bool first, all_.step());
    if (!first) return std::optional<size_t>(0);
    QM_TRY(PostingList chunk, PostingList::parse(blob_of(all_, 1)));
    QM_TRY(bool more, all_.step());
    return more ? std::nullopt : std::optional<size_t>(chunk.size());
  };
  auto size = read();
  (void)all_.reset();
  return size;
}

Result<std::vector<std::pair<std::string, TermPostings>>> PostingStore::read_all() {
  std::vector<std::pair<std::string, TermPostings>> out;
  QM_CHECK(each_row(every_, [&](const sqlite::Statement& row, PostingList chunk) {
    std::string term = row.get_text(0);
    if (out.empty() || out.back().first != term) out.emplace_back(std::move(term), TermPostings{});
    out.back().second.add_chunk(std::move(chunk));
  }));
  return out;
}

Status PostingStore::store_chunks(std::string_view term, const LoadedChunk& chunk) {
  const Entries& entries = chunk.entries;
  // A chunk that keeps its key is rewritten where it is: its row and the key's index entry stay,
  // and so a change to a term writes the one page that holds the chunk.
  const bool in_place = chunk.stored && !entries.empty() && entries.size() <= TermPostings::kChunkEntries &&
                        static_cast<int64_t>(entries.front().first) == chunk.key;
  if (chunk.stored && !in_place) {
    erase_.bind(1, term);
    erase_.bind(2, chunk.key);
    QM_CHECK(done(erase_));
    if (has_places_) {
      erase_places_.bind(1, term);
      erase_places_.bind(2, chunk.key);
      QM_CHECK(done(erase_places_));
    }
  }
  for (size_t at = 0; at < entries.size(); at += TermPostings::kChunkEntries) {
    const size_t end = std::min(entries.size(), at + TermPostings::kChunkEntries);
    PostingWriter postings;
    ChunkPlacesWriter places;
    for (size_t i = at; i < end; ++i) {
      postings.add(entries[i].first, entries[i].second);
      if (has_places_) places.add(entries[i].first, i < chunk.places.size() ? chunk.places[i] : std::string());
    }
    if (in_place) QM_CHECK(rewrite_chunk(term, chunk, postings.finish(), places.bytes()));
    else QM_CHECK(write_chunk(term, entries[at].first, postings.finish(), places.bytes()));
  }
  return {};
}

Status PostingStore::rewrite_chunk(std::string_view term, const LoadedChunk& chunk, std::string_view bytes,
                                   std::string_view places) {
  const auto first_doc = static_cast<uint32_t>(chunk.key);
  if (chunk.row) QM_CHECK(run_on_row(update_row_, chunk.row, bytes));
  else QM_CHECK(run_on_chunk(update_, term, first_doc, bytes));
  if (!has_places_) return {};
  if (chunk.places_row) return run_on_row(update_places_row_, chunk.places_row, places);
  QM_CHECK(run_on_chunk(update_places_, term, first_doc, places));
  if (sqlite3_changes(sqlite3_db_handle(update_places_.raw())) > 0) return {};
  // A chunk stored without its places gets them.
  return run_on_chunk(insert_places_, term, first_doc, places);
}

Status PostingStore::write_chunk(std::string_view term, uint32_t first_doc, std::string_view bytes,
                                 std::string_view places) {
  QM_CHECK(run_on_chunk(insert_, term, first_doc, bytes));
  if (!has_places_) return {};
  return run_on_chunk(insert_places_, term, first_doc, places);
}

Result<std::optional<PlacesChunk>> PostingStore::places_chunk(std::string_view term, uint32_t doc) {
  if (!has_places_) return std::optional<PlacesChunk>();
  places_containing_.bind(1, term);
  places_containing_.bind(2, static_cast<int64_t>(doc));
  auto row = places_containing_.step();
  if (!row.ok() || !*row) {
    (void)places_containing_.reset();
    if (!row.ok()) return std::move(row).take_error();
    return std::optional<PlacesChunk>();
  }
  auto chunk = PlacesChunk::parse(places_containing_.get_blob(0));
  QM_CHECK(places_containing_.reset());
  if (!chunk.ok()) return std::move(chunk).take_error();
  return std::optional<PlacesChunk>(std::move(chunk).value());
}

// Reads the stored places of a loaded chunk, one per entry.
Status PostingStore::load_places(std::string_view term, LoadedChunk& chunk) {
  if (!has_places_) return {};
  places_at_.bind(1, term);
  places_at_.bind(2, chunk.key);
  auto row = places_at_.step();
  if (!row.ok()) {
    (void)places_at_.reset();
    return std::move(row).take_error();
  }
  std::string bytes = *row ? places_at_.get_blob(0) : std::string();
  chunk.places_row = *row ? places_at_.get_int64(1) : 0;
  QM_CHECK(places_at_.reset());
  QM_TRY(PlacesChunk places, PlacesChunk::parse(std::move(bytes)));
  chunk.places.assign(chunk.entries.size(), std::string());
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    if (auto p = places.places_of(chunk.entries[i].first)) chunk.places[i] = std::string(*p);
  }
  return {};
}

// Reads the row the statement finds (bound by the caller) into `loaded` unless it is there already.
Result<bool> PostingStore::load_chunk(sqlite::Statement& stmt, std::vector<LoadedChunk>& loaded) {
  auto row = stmt.step();
  if (!row.ok() || !*row) {
    (void)stmt.reset();
    if (!row.ok()) return std::move(row).take_error();
    return false;
  }
  const int64_t first = stmt.get_int64(0);
  const bool known = std::any_of(loaded.begin(), loaded.end(), [&](const auto& c) { return c.key == first; });
  const bool read = stmt.column_type(1) != SQLITE_NULL;
  if (!known && read) {
    auto chunk = PostingList::parse(blob_of(stmt, 1));
    if (!chunk.ok()) {
      (void)stmt.reset();
      return std::move(chunk).take_error();
    }
    loaded.push_back({first, chunk->entries(), false});
    loaded.back().row = stmt.get_int64(2);
  }
  QM_CHECK(stmt.reset());
  return read;
}

Result<bool> PostingStore::apply(std::string_view term, const PostingEdit& edit) {
  forget(term);
  std::vector<LoadedChunk> loaded;
  if (edit.removed.size() > kPointLookups) {
    QM_CHECK(each_chunk(all_, term, [&](int64_t key, PostingList chunk) {
      loaded.push_back({key, chunk.entries(), false});
    }));
  } else {
    for (uint32_t doc : edit.removed) {
      containing_.bind(1, term);
      containing_.bind(2, static_cast<int64_t>(doc));
      QM_TRY(bool found, load_chunk(containing_, loaded));
      (void)found;
    }
  }
  // Appends go into the last chunk while it is small.
  bool tail = false;
  if (!edit.added.empty()) {
    tail_.bind(1, term);
    tail_.bind(2, static_cast<int64_t>(kTailBytes));
    QM_TRY(tail, load_chunk(tail_, loaded));
  }
  std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (auto& chunk : loaded) QM_CHECK(load_places(term, chunk));

  for (uint32_t doc : edit.removed) {
    // The chunk that holds the document: the last one whose key is not above it.
    auto it = std::upper_bound(loaded.begin(), loaded.end(), static_cast<int64_t>(doc),
                               [](int64_t d, const auto& c) { return d < c.key; });
    if (it == loaded.begin()) continue;
    LoadedChunk& chunk = *std::prev(it);
    auto at = std::lower_bound(chunk.entries.begin(), chunk.entries.end(), std::pair<uint32_t, uint32_t>(doc, 0));
    if (at != chunk.entries.end() && at->first == doc) {
      if (has_places_) chunk.places.erase(chunk.places.begin() + (at - chunk.entries.begin()));
      chunk.entries.erase(at);
      chunk.changed = true;
    }
  }
  if (!edit.added.empty()) {
    // Every joining document is newer than any the term holds: the tail, when loaded, sorts last.
    if (!tail) loaded.push_back({static_cast<int64_t>(edit.added.front().first), {}, false, {}, false});
    LoadedChunk& last = loaded.back();
    last.entries.insert(last.entries.end(), edit.added.begin(), edit.added.end());
    if (has_places_) {
      last.places.resize(last.entries.size() - edit.added.size());
      for (size_t i = 0; i < edit.added.size(); ++i) {
        last.places.push_back(i < edit.added_places.size() ? edit.added_places[i] : std::string());
      }
    }
    last.changed = true;
  }

  for (const auto& chunk : loaded) {
    if (chunk.changed) QM_CHECK(store_chunks(term, chunk));
  }
  if (edit.removed.empty()) return true;
  any_.bind(1, term);
  QM_TRY(bool any, any_.step());
  QM_CHECK(any_.reset());
  return any;
}

}  // namespace qm::storage::index
