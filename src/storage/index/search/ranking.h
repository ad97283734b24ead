// The relevance score of a hit: BM25 (k1 1.2, b 0.75, the inverse document frequency
// ln(1 + (N - n + 0.5) / (n + 0.5)), which stays above zero for a word found in most messages, the
// row's length in tokens over all indexed columns), summed over the query's scoring phrases that
// the row holds, in their order, higher is better. Every way of searching uses these functions, so
// a query ranks the same whichever way it runs; the hit's score is the 32-bit value, and hits are
// ordered by that value, then by message id.
#pragma once

#include <cmath>
#include <cstdint>

namespace qm::storage::index {

inline constexpr double kBm25K1 = 1.2;
inline constexpr double kBm25B = 0.75;

inline double bm25_idf(int64_t rows, int64_t rows_with_phrase) {
  return std::log(1.0 +
                  (static_cast<double>(rows - rows_with_phrase) + 0.5) / (static_cast<double>(rows_with_phrase) + 0.5));
}

inline double bm25_length_norm(double row_tokens, double average_tokens) {
  return kBm25K1 * (1 - kBm25B + kBm25B * row_tokens / average_tokens);
}

inline double bm25_term(double idf, double frequency, double length_norm) {
  return idf * ((frequency * (kBm25K1 + 1.0)) / (frequency + length_norm));
}

}  // namespace qm::storage::index
