// Lexical retrieval of hostile and very long queries on the generated capsule (QM_BENCH_MESSAGES,
// default 100,000 messages): deep nesting, repeated operators and words, field names without
// end, a thousand different words, required, excluded, fielded and nested groups of common words,
// phrases of common words, long quoted text, and long pasted paragraphs, which must be answered.
// Each query's median time and reply are printed; the counters give the slowest query of up to
// 10 KB and the slowest of all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "bench_support.h"
#include "generated_capsule.h"
#include "retrieval/retrieval.h"
#include "storage/index/index.h"

namespace qm::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Compared with the query text's size in bytes, and inclusive: a text of exactly 10,240 bytes
// still counts towards the 10 KB counters.
constexpr size_t kTenKilobytes = 10 * 1024;

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Words drawn as the capsule's messages draw them, with the punctuation of prose: a pasted text.
// `marks` puts in the apostrophes and hyphens that make some words phrases.
std::string paragraph(size_t bytes, uint64_t seed, bool marks) {
  // A fixed seed per call repeats the same text from run to run, so timings compare like with
  // like.
  std::mt19937_64 rng(seed);
  std::vector<double> weights;
  // The weight falls as one over the rank plus one: rank 0 weighs 1, rank 1 weighs 0.5, rank 9
  // weighs 0.1. The distribution normalizes the weights itself.
  for (size_t r = 0; r < 20000; ++r) weights.push_back(1.0 / static_cast<double>(r + 1));
  std::discrete_distribution<size_t> rank(weights.begin(), weights.end());
  std::uniform_int_distribution<int> sentence(6, 18), mark(0, 24);
  std::string out;
  int left = sentence(rng);
  bool capital = true;
  // The size is tested before a word is added, so the text has at least `bytes` bytes and
  // overshoots by part of its last word and punctuation. Callers with a size limit ask for 16
  // bytes less to leave room for that and for quotes.
  while (out.size() < bytes) {
    std::string w = vocabulary_word(rank(rng));
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    if (capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    capital = false;
    if (marks) {
      // One draw from 0 to 24 picks the mark, so each of the three forms falls on about one word
      // in 25 and no word gets two.
      int m = mark(rng);
      if (m == 0) w += "'s";
      if (m == 1) w += "-" + vocabulary_word(rank(rng));
      if (m == 2) w = "(" + w + ")";
    }
    out += w;
    if (--left == 0) {
      // quoted_sentences splits on exactly this full stop and space; change both together.
      out += ". ";
      left = sentence(rng);
      capital = true;
    } else {
      out += (mark(rng) == 3 ? ", " : " ");
    }
  }
  return out;
}

// The text cut at the last space that leaves it at most `bytes` long.
std::string within(const std::string& text, size_t bytes) {
  // rfind may match the space at index `bytes` itself, which is then dropped: "ab cd" cut to 4
  // gives "ab". Without a space that early it returns npos and the whole text comes back uncut.
  return text.size() <= bytes ? text : text.substr(0, text.rfind(' ', bytes));
}

// The prefix goes on every word, the separator only between words. To mark just the first word,
// callers put the operator in front of the result instead.
std::string words(size_t first_rank, size_t count, const std::string& prefix = "", const std::string& sep = " ") {
  std::string out;
  for (size_t r = first_rank; r < first_rank + count; ++r)
    out += (out.empty() ? "" : sep) + prefix + vocabulary_word(r);
  return out;
}

struct Query {
  std::string name;
  std::string text;
};

std::vector<Query> hostile_queries() {
  // Each level wraps all that came before: level 0 gives +(the to) and the word of rank 2, level 1
  // puts that whole text in a further required group followed by rank 3, and so on up to rank 31.
  std::string nested = "the to";
  for (int level = 0; level < 30; ++level)
    nested = "+(" + nested + ") " + vocabulary_word(static_cast<size_t>(level) + 2);
  // Neighbouring phrases share a word: two phrases from rank 0 pair ranks 0 and 1, then 1 and 2.
  auto phrases = [](size_t count, size_t first = 0) {
    std::string out;
    for (size_t r = first; r < first + count; ++r)
      out += "\"" + vocabulary_word(r) + " " + vocabulary_word(r + 1) + "\" ";
    return out;
  };
  // The sentences of a pasted text, each in quotes.
  auto quoted_sentences = [](const std::string& text, size_t count) {
    std::string out;
    size_t start = 0;
    for (size_t n = 0; n < count && start < text.size(); ++n) {
      size_t end = text.find(". ", start);
      if (end == std::string::npos) end = text.size();
      out += "\"" + text.substr(start, end - start) + "\" ";
      // Skips the full stop and space. After an unterminated last sentence this lands past the
      // end, which stops the loop before substr could throw.
      start = end + 2;
    }
    return out;
  };
  // Several repeat counts are chosen to end just within the 10 KB limit: 1,462 times 7 bytes is
  // 10,234, and 1,280 times 8 is exactly 10,240.
  return {
      {"6,000 nested parentheses", repeat("(", 6000) + "deploy" + repeat(")", 6000)},
      {"+( x 10,000", repeat("+(", 10000)},
      {"\"deploy AND \" x 300", repeat("deploy AND ", 300) + "deploy"},
      {"\"deploy AND \" x 930", repeat("deploy AND ", 930) + "deploy"},
      {"quoted \"deploy AND \" x 300", repeat("\"deploy AND \"", 300)},
      {"deploy x 1,462", repeat("deploy ", 1462)},
      {"content: x 1,280", repeat("content:", 1280)},
      {"content: x 100,000", repeat("content:", 100000)},
      {"10 KB of different words", within(words(1000, 1500), kTenKilobytes)},
      {"10 KB of the commonest words", within(words(0, 1500), kTenKilobytes)},
      {"100 commonest words", words(0, 100)},
      {"100 commonest words, all required", words(0, 100, "+")},
      {"63 commonest words, one required", "+" + words(0, 63)},
      {"16 commonest words, one required", "+" + words(0, 16)},
      {"64 commonest words AND", words(0, 64, "", " AND ")},
      {"commonest word without 63 others", "the " + words(1, 63, "-")},
      {"64 common words in titles", words(0, 64, "thread_title:")},
      {"16 common two-word phrases", phrases(16)},
      {"300 two-word phrases", phrases(300)},
      {"64 common two-word phrases, one required", "+" + phrases(1) + phrases(62, 1)},
      {"64 commonest words in content", words(0, 64, "content:")},
      {"16 quoted sentences", quoted_sentences(paragraph(4 * 1024, 8, false), 16)},
      {"quoted paragraph 10 KB", "\"" + paragraph(kTenKilobytes - 16, 9, false) + "\""},
      {"quoted 10 KB of the commonest words", "\"" + repeat(words(0, 100) + " ", 20) + "\""},
      {"+quoted 10 KB of the commonest words", "+\"" + repeat(words(0, 100) + " ", 20) + "\" deploy"},
      {"30 nested required groups", nested},
      {"paragraph 4 KB", paragraph(4 * 1024, 1, false)},
      {"paragraph 10 KB", paragraph(kTenKilobytes - 16, 2, false)},
      {"paragraph 10 KB with marks", paragraph(kTenKilobytes - 16, 3, true)},
      {"paragraph 3,000 words", paragraph(18 * 1024, 4, false)},
      {"paragraph 3,000 words with marks", paragraph(18 * 1024, 5, true)},
      {"paragraph 32 KB", paragraph(32 * 1024 - 16, 6, true)},
  };
}

// Counts the calling thread only, so work a query hands to other threads shows in the wall time
// but not here.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void BM_HostileQueries(benchmark::State& state) {
  const GeneratedCapsule& capsule = generated_capsule();
  // The index is rebuilt before the timed loop, so that its cost falls on no query.
  if (auto s = storage::index::rebuild_index_for_capsule(capsule.db); !s.ok()) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  const auto queries = hostile_queries();
  constexpr int kRounds = 5;
  double worst_small = 0, worst = 0, worst_small_cpu = 0;
  for (auto _ : state) {
    for (const auto& q : queries) {
      std::vector<double> wall, cpu;
      std::string reply;
      for (int round = 0; round < kRounds; ++round) {
        retrieval::RetrievalRequest request;
        request.query = q.text;
        request.top_k = 50;
        // The wall clock starts before the CPU clock and is read after it, so the wall interval
        // encloses the CPU one.
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        auto r = retrieval::retrieve_from_capsule(capsule.db, request);
        cpu.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A refused query is timed like an answered one, and its error, cut to 90 characters,
        // becomes the reply. Only the last round's reply is printed.
        reply = r.ok() ? std::to_string(r->hits.size()) + " hits" : r.error().substr(0, 90);
      }
      const double ms = median(wall), cpu_ms = median(cpu);
      std::fprintf(stderr, "  %8.1f ms %8.1f cpu ms %7zu bytes  %-36s %s\n", ms, cpu_ms, q.text.size(), q.name.c_str(),
                   reply.c_str());
      worst = std::max(worst, ms);
      if (q.text.size() <= kTenKilobytes) {
        // The two maxima are kept apart, so the slowest by wall time and by CPU time may be
        // different queries.
        worst_small = std::max(worst_small, ms);
        worst_small_cpu = std::max(worst_small_cpu, cpu_ms);
      }
    }
    // Manual time is in seconds. The benchmark's reported time is thus the slowest small query's
    // median, not the length of the pass.
    state.SetIterationTime(worst_small / 1000.0);
  }
  state.counters["messages"] = static_cast<double>(capsule.messages);
  state.counters["max_ms_10KB"] = worst_small;
  state.counters["max_cpu_ms_10KB"] = worst_small_cpu;
  state.counters["max_ms_all"] = worst;
}
// One iteration is enough, as it already runs each query kRounds times.
BENCHMARK(BM_HostileQueries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::bench
