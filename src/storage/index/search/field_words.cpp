/*
 * Assigns each thread and project in the scope postings an ordinal, then tokenizes one stored
 * title or name for each to count its words. FieldPostings turns those counts into arrays indexed
 * by ordinal, so a document's count in one field is found by going from document to ordinal to
 * count.
 */
#include "storage/index/search/field_words.h"

#include "storage/index/file/documents.h"

#include <map>

namespace qm::storage::index {

Result<FieldWords> read_field_words(sqlite::Connection& index, PostingStore& scope, DocTable& docs,
                                    const Tokenizer& tokenizer) {
  FieldWords out;
  out.thread_of.assign(docs.slots(), FieldWords::kNone);
  out.project_of.assign(docs.slots(), FieldWords::kNone);
  QM_TRY(auto terms, scope.read_all());
  // Each thread's and project's first document, whose stored row holds its title or name.
  struct Named {
    bool thread;
    uint32_t ordinal, first;
  };
  std::vector<Named> named;
  for (const auto& [term, postings] : terms) {
    const bool thread = term.starts_with('t');
    if (!thread && !term.starts_with('p')) continue;
    std::vector<uint32_t>& of = thread ? out.thread_of : out.project_of;
    // Threads and projects are numbered separately, so the same ordinal can occur in both. A token
    // without a usable document still uses up its number.
    const auto ordinal = static_cast<uint32_t>(thread ? out.threads++ : out.projects++);
    uint32_t first = FieldWords::kNone;
    postings.for_each([&](uint32_t doc, uint32_t) {
      if (doc >= of.size()) return;  // only a damaged index
      of[doc] = ordinal;
      if (first == FieldWords::kNone) first = doc;
    });
    if (first != FieldWords::kNone) named.push_back({thread, ordinal, first});
  }
  std::vector<uint32_t> firsts;
  firsts.reserve(named.size());
  for (const Named& n : named) firsts.push_back(n.first);
  // Must come before the loop below, which asks docs for the message id of each first document.
  QM_CHECK(docs.read_ids(index, firsts));

  QM_TRY(StoredDocuments stored, StoredDocuments::prepare(index));
  for (const Named& n : named) {
    QM_TRY(auto names, stored.names(docs.message_id(n.first)));
    const std::string& text = n.thread ? names.second : names.first;
    // Totalling per text first gives each ordinal one entry per token; the FieldPostings
    // constructor assigns these counts rather than adding them.
    std::map<std::string, uint32_t> counts;
    tokenizer.each_token(text, [&](std::string_view token) { ++counts[std::string(token)]; });
    auto& into = n.thread ? out.in_titles : out.in_names;
    for (const auto& [token, count] : counts) into[token].emplace_back(n.ordinal, count);
  }
  return out;
}

FieldPostings::FieldPostings(std::shared_ptr<const FieldWords> words, TermPostings all_fields, const std::string& token,
                             unsigned fields)
    : words_(std::move(words)), all_fields_(std::move(all_fields)), fields_(fields) {
  auto per_ordinal = [&](const std::unordered_map<std::string, FieldWords::Counts>& in, size_t size) {
    std::vector<uint32_t> counts(size, 0);
    if (auto it = in.find(token); it != in.end()) {
      for (const auto& [ordinal, n] : it->second) counts[ordinal] = n;
    }
    return counts;
  };
  in_title_ = per_ordinal(words_->in_titles, words_->threads);
  in_name_ = per_ordinal(words_->in_names, words_->projects);
  // Needs both count arrays filled, as frequency() reads them. With content alone selected, a
  // document with total 3, title 2 and name 1 yields 0 and is not counted.
  for_each([&](uint32_t, uint32_t) { ++size_; });
}

}  // namespace qm::storage::index
