/*
 * Finds candidate memories in user messages by cutting the text into sentences, matching each
 * against fixed phrases and dropping repeats. The scan splits a message, classifies each sentence
 * and derives a key from the text it keeps. Turning a candidate into JSON is a separate later
 * step, because it also needs the thread's details.
 */
#include "thread_review/sentence_scan.h"

#include <array>
#include <unordered_set>

#include "core/json.h"
#include "core/unicode.h"

namespace qm::thread_review {
namespace {

struct PhraseClass {
  std::string_view type;
  double confidence;
  // Phrases must be lower case, since they are searched for in lowered text.
  std::vector<std::string_view> phrases;
};

// Tried in this order: the first class with any phrase in the sentence decides.
const std::array<PhraseClass, 4>& phrase_classes() {
  // Built on the first call and kept for the life of the program, so the pointers classify returns
  // into it stay valid.
  static const std::array<PhraseClass, 4> classes = {{
      {"preference",
       0.72,
       {"i prefer", "i like", "i want", "i don't want", "i do not want", "i need", "i would like", "my preference"}},
      {"rule", 0.66, {"always", "never", "must", "should", "do not", "don't", "needs to", "has to"}},
      {"commitment", 0.62, {"i will", "we will", "i'm going to", "i am going to", "commit"}},
      {"heuristic",
       0.6,
       {"works best", "best way", "usually", "when ", "if ", "the idea is", "the goal is", "primary goal"}},
  }};
  return classes;
}

const PhraseClass* classify(std::string_view lowered) {
  for (const PhraseClass& c : phrase_classes()) {
    for (std::string_view phrase : c.phrases) {
      if (lowered.find(phrase) != std::string_view::npos) return &c;
    }
  }
  return nullptr;
}

bool is_sentence_end(char c) { return c == '.' || c == '!' || c == '?'; }

// Pieces between sentence delimiters, line feeds read as blanks; empty pieces included.
std::vector<std::string> sentence_pieces(std::string_view content) {
  // Starting with one empty piece keeps back() valid from the first character. "Done." gives
  // "Done" and an empty piece.
  std::vector<std::string> pieces(1);
  for (char c : content) {
    if (is_sentence_end(c)) pieces.emplace_back();
    else pieces.back().push_back(c == '\n' ? ' ' : c);
  }
  return pieces;
}

}  // namespace

std::string memory_key(std::string_view type, std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  auto finish_word = [&] {
    std::string kept = unicode::ascii_lower(word);
    // Length is counted in UTF-8 bytes, so "go" is dropped while one three-byte character is kept.
    // Words after the eighth are ignored.
    if (kept.size() >= kMinKeyWordBytes && words.size() < kMaxKeyWords) words.push_back(std::move(kept));
    word.clear();
  };
  for (char32_t c : unicode::decode(value)) {
    // Other characters neither end a word nor enter it: "don't" becomes "dont" and "re-run"
    // becomes "rerun".
    if (unicode::is_whitespace(c)) finish_word();
    else if (unicode::is_alphanumeric(c)) unicode::append_utf8(word, c);
  }
  // The last word has no whitespace after it, so it is finished here.
  finish_word();

  std::string key(type);
  key += ':';
  if (words.empty()) return key + "thread-note";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) key += '-';
    key += words[i];
  }
  return key;
}

std::vector<ThreadMemoryCandidate> scan_messages(const std::vector<repositories::MessageRow>& messages) {
  std::vector<ThreadMemoryCandidate> candidates;
  std::unordered_set<std::string> seen;
  for (const repositories::MessageRow& message : messages) {
    if (message.role != "user") continue;
    for (const std::string& piece : sentence_pieces(message.content)) {
      std::string sentence = unicode::trim(piece);
      // Measured after trimming and without the closing delimiter, which the split removed. Empty
      // pieces end here too.
      if (sentence.size() < kMinSentenceBytes) continue;
      const PhraseClass* cls = classify(unicode::ascii_lower(sentence));
      if (!cls) continue;
      // The class came from the whole sentence, so the phrase that decided it may lie beyond this
      // cut.
      std::string value = unicode::truncate_scalars(sentence, kMaxValueScalars);
      std::string seen_text = std::string(cls->type) + ":" + unicode::ascii_lower(value);
      // Sentences of one class that differ only in ASCII case, or only after the cut, count as
      // one. The set spans all messages, so the earliest message keeps the candidate.
      if (!seen.insert(std::move(seen_text)).second) continue;

      ThreadMemoryCandidate candidate;
      candidate.type = cls->type;
      candidate.key = memory_key(cls->type, value);
      candidate.value = value;
      candidate.role = message.role;
      // The move must come last, after the key and the value have been taken from the same string.
      candidate.quote = std::move(value);
      candidate.confidence = cls->confidence;
      candidate.message_id = message.id;
      candidates.push_back(std::move(candidate));
      // The limit covers the whole thread, so later messages are not looked at once it is reached.
      if (candidates.size() == kMaxCandidates) return candidates;
    }
  }
  return candidates;
}

std::string candidate_payload_json(const ThreadMemoryCandidate& candidate, const ReviewedThread& thread) {
  using json::Json;
  Json payload = {
      {"evidence", {{"message_id", candidate.message_id}, {"quote", candidate.quote}}},
      {"kind", "thread_memory_candidate"},
      {"memory_item",
       {{"confidence", candidate.confidence},
        {"key", candidate.key},
        {"scope", "thread"},
        {"scope_id", thread.thread_id},
        {"tags", Json::array({"thread-review", "deterministic-extract"})},
        {"type", candidate.type},
        {"value", candidate.value}}},
      {"requested_actions", Json::array({"review_saved_memory_candidate", "accept_reject_or_edit_before_apply"})},
      {"source_message_id", candidate.message_id},
      {"source_role", candidate.role},
      {"source_thread_id", thread.thread_id},
      {"target_id", thread.thread_id},
      {"target_name", thread.title},
      {"target_project_id", thread.project_id},
  };
  return json::dump_compact(payload, json::Keys::sorted);
}

}  // namespace qm::thread_review
