#include "storage/index/term_stats.h"

#include <algorithm>

#include "storage/index/ranking.h"

namespace qm::storage::index {
namespace {

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

constexpr const char* kCorrupt = "term statistics are damaged";

}  // namespace

void put_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    unsigned char byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

std::string scope_token(char kind, int64_t id) {
  if (id >= 0) return std::string(1, kind) + std::to_string(id);
  // The magnitude of the most negative id does not fit an int64_t.
  return std::string(1, kind) + "m" + std::to_string(0 - static_cast<uint64_t>(id));
}

Result<std::vector<Posting>> decode_postings(std::string_view blob, bool with_frequency) {
  std::vector<Posting> out;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* end = p + blob.size();
  uint64_t doc = 0;
  while (p < end) {
    uint64_t delta = 0, frequency = 1;
    if (!get_varint(p, end, delta)) return err(kCorrupt);
    if (with_frequency && !get_varint(p, end, frequency)) return err(kCorrupt);
    doc += delta;
    out.push_back({static_cast<uint32_t>(doc), static_cast<uint32_t>(frequency)});
  }
  return out;
}

std::string encode_doc_table(const DocTable& table) {
  std::string out;
  out.reserve(table.message_ids.size() * 3);
  int64_t previous = 0;
  for (size_t i = 0; i < table.message_ids.size(); ++i) {
    put_varint(out, zigzag(static_cast<int64_t>(static_cast<uint64_t>(table.message_ids[i]) - static_cast<uint64_t>(previous))));
    put_varint(out, table.lengths[i]);
    previous = table.message_ids[i];
  }
  return out;
}

Result<DocTable> decode_doc_table(std::string_view blob) {
  DocTable table;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* end = p + blob.size();
  int64_t previous = 0;
  while (p < end) {
    uint64_t delta = 0, length = 0;
    if (!get_varint(p, end, delta) || !get_varint(p, end, length)) return err(kCorrupt);
    previous = static_cast<int64_t>(static_cast<uint64_t>(previous) + static_cast<uint64_t>(unzigzag(delta)));
    table.message_ids.push_back(previous);
    table.lengths.push_back(static_cast<uint32_t>(length));
    table.total_tokens += static_cast<int64_t>(length);
  }
  return table;
}

void TermStatsBuilder::TermPostings::flush() {
  if (pending_frequency == 0) return;
  put_varint(bytes, pending_doc - last_written);
  put_varint(bytes, pending_frequency);
  last_written = pending_doc;
  ++df;
  pending_frequency = 0;
}

void TermStatsBuilder::ScopePostings::add(uint32_t doc) {
  put_varint(bytes, doc - last);
  last = doc;
  any = true;
}

void TermStatsBuilder::add(int64_t message_id, int64_t project_id, int64_t thread_id, std::string_view project_name,
                           std::string_view thread_title, std::string_view content) {
  const auto doc = static_cast<uint32_t>(docs_.message_ids.size());
  uint32_t length = kScopeTokensPerDoc;
  auto count = [&](std::string_view token) {
    ++length;
    auto it = terms_.find(token);
    if (it == terms_.end()) it = terms_.emplace(std::string(token), TermPostings{}).first;
    TermPostings& t = it->second;
    if (t.pending_doc != doc) {
      t.flush();
      t.pending_doc = doc;
    }
    ++t.pending_frequency;
  };
  tokenizer_.each_token(project_name, count);
  tokenizer_.each_token(thread_title, count);
  tokenizer_.each_token(content, count);
  projects_[project_id].add(doc);
  threads_[thread_id].add(doc);
  docs_.message_ids.push_back(message_id);
  docs_.lengths.push_back(length);
  docs_.total_tokens += length;
}

Result<DocTable> TermStatsBuilder::write(sqlite::Connection& index) {
  const double average = docs_.message_ids.empty()
                             ? 1.0
                             : static_cast<double>(docs_.total_tokens) / static_cast<double>(docs_.message_ids.size());
  std::vector<std::pair<const std::string*, TermPostings*>> sorted;
  sorted.reserve(terms_.size());
  for (auto& [term, postings] : terms_) sorted.emplace_back(&term, &postings);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });

  QM_TRY(sqlite::Statement insert_term,
         index.prepare("INSERT INTO terms (term, df, max_part, postings) VALUES (?1, ?2, ?3, ?4)"));
  for (auto& [term, postings] : sorted) {
    postings->flush();
    // The most a document of this term can get from it before the inverse document frequency.
    double max_part = 0;
    QM_TRY(auto entries, decode_postings(postings->bytes, true));
    for (const auto& e : entries) {
      double part = bm25_term(1.0, e.frequency, bm25_length_norm(docs_.lengths[e.doc], average));
      max_part = std::max(max_part, part);
    }
    insert_term.bind(1, *term);
    insert_term.bind(2, static_cast<int64_t>(postings->df));
    insert_term.bind(3, max_part);
    insert_term.bind_blob(4, postings->bytes);
    QM_TRY(bool row, insert_term.step());
    (void)row;
    QM_CHECK(insert_term.reset());
  }

  QM_TRY(sqlite::Statement insert_scope, index.prepare("INSERT INTO scope_terms (term, postings) VALUES (?1, ?2)"));
  for (auto* group : {&projects_, &threads_}) {
    const char kind = group == &projects_ ? 'p' : 't';
    for (const auto& [id, postings] : *group) {
      insert_scope.bind(1, scope_token(kind, id));
      insert_scope.bind_blob(2, postings.bytes);
      QM_TRY(bool row, insert_scope.step());
      (void)row;
      QM_CHECK(insert_scope.reset());
    }
  }
  return std::move(docs_);
}

}  // namespace qm::storage::index
