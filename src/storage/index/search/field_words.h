// The words of thread titles and project names as the index holds them, and the thread and project
// of every document. With them a word in one field is read from our postings of the three fields
// together: its count in a document's title and project name is its count in that thread's title
// and that project's name (the index holds one title per thread and one name per project: a rename
// rewrites every message of it), and its count in the content is what remains.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "storage/index/file/index_file.h"
#include "storage/index/postings/posting_store.h"
#include "storage/index/query/query_parser.h"
#include "storage/index/text/fts5.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

struct FieldWords {
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  SourceState state;  // of the index they were read from; a change to the index moves it
  // By document number: the ordinal of its thread and of its project, kNone for a freed number.
  std::vector<uint32_t> thread_of, project_of;
  size_t threads = 0, projects = 0;
  // Per token: (ordinal, how often it stands in that thread's title or that project's name).
  using Counts = std::vector<std::pair<uint32_t, uint32_t>>;
  std::unordered_map<std::string, Counts> in_titles, in_names;
};

// Reads one stored row per thread and per project.
Result<FieldWords> read_field_words(sqlite::Connection& index, PostingStore& scope, DocTable& docs,
                                    const Tokenizer& tokenizer);

// The documents whose `fields` (query_parser.h's bits) hold a token, with how often: its postings
// over the three fields together, read with its counts in titles and names kept or taken out.
class FieldPostings {
 public:
  FieldPostings(std::shared_ptr<const FieldWords> words, TermPostings all_fields, const std::string& token,
                unsigned fields);

  size_t size() const { return size_; }

  template <class F>
  void for_each(F&& f) const {
    all_fields_.for_each([&](uint32_t doc, uint32_t total) {
      if (uint32_t n = frequency(doc, total)) f(doc, n);
    });
  }

 private:
  uint32_t frequency(uint32_t doc, uint32_t total) const {
    const uint32_t title = count_in(in_title_, words_->thread_of, doc);
    const uint32_t name = count_in(in_name_, words_->project_of, doc);
    uint32_t n = 0;
    if (fields_ & kThreadTitleField) n += title;
    if (fields_ & kProjectNameField) n += name;
    if (fields_ & kContentField) n += total > title + name ? total - title - name : 0;
    return n;
  }
  static uint32_t count_in(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& of, uint32_t doc) {
    return doc < of.size() && of[doc] != FieldWords::kNone ? counts[of[doc]] : 0;
  }

  std::shared_ptr<const FieldWords> words_;
  TermPostings all_fields_;
  unsigned fields_;
  std::vector<uint32_t> in_title_, in_name_;  // by thread and project ordinal
  size_t size_ = 0;
};

}  // namespace qm::storage::index
