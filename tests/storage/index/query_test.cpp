/*
 * Checks the path from query text to a compiled query by comparing its expression string, scoring
 * mask, plain word list and scope terms with tables of expected values. Accepted texts go through
 * a helper that parses and compiles them, while refused ones stop at the parser and are compared
 * by message. Scope is applied last, to a finished query.
 */
#include <gtest/gtest.h>

#include "storage/index/query_compile.h"
#include "storage/index/query_parser.h"

namespace qm::storage::index {
namespace {

// Stands for all the default columns; a query that names a field gets that column's bare name
// instead.
const std::string D = "{project_name thread_title content}";

// The tokenizer must exist before compiling, because the index's own word splitting decides
// whether a typed word is one token or a phrase.
CompiledQuery compile(const std::string& text) {
  auto tokenizer = Tokenizer::create();
  EXPECT_TRUE(tokenizer.ok()) << tokenizer.error();
  auto tree = parse_query(text);
  EXPECT_TRUE(tree.ok()) << text << ": " << tree.error();
  return compile_query(*tree, *tokenizer);
}

TEST(QueryLanguage, CompilesToTheEngineExpression) {
  struct Case {
    std::string query, expression, mask;
  };
  // Groups keep their nesting: "a (b OR c)" stays a OR (b OR c). In "+a b" the repeated a keeps
  // rows without b in the result, and mask "110" makes it score once. Text without tokens drops
  // out, as in "a !!! b", but when it is required, as in "+a +!!", nothing can match.
  const Case cases[] = {
      {"deploy app", "(" + D + " : \"deploy\" OR " + D + " : \"app\")", "11"},
      {"deploy OR app", "(" + D + " : \"deploy\" OR " + D + " : \"app\")", "11"},
      {"\"blue green\"", D + " : \"blue green\"", "1"},
      {"content:deploy", "content : \"deploy\"", "1"},
      {"thread_title:\"a b\" project_name:x",
       "(thread_title : \"a b\" OR project_name : \"x\")", "11"},
      {"thread_title:(a b)", "(thread_title : \"a\" OR thread_title : \"b\")", "11"},
      {"a AND b", "(" + D + " : \"a\" AND " + D + " : \"b\")", "11"},
      {"a b AND c", "(" + D + " : \"a\" OR (" + D + " : \"b\" AND " + D + " : \"c\"))", "111"},
      // Optional words beside a required one only add to the score.
      {"+a b", "(" + D + " : \"a\" AND (" + D + " : \"b\" OR " + D + " : \"a\"))", "110"},
      {"a -b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a NOT b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a AND NOT b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a (b OR c)", "(" + D + " : \"a\" OR (" + D + " : \"b\" OR " + D + " : \"c\"))", "111"},
      // Words split as the index splits them; several tokens make a phrase.
      {"X-ray", D + " : \"X-ray\"", "1"},
      {"https://example.org", D + " : \"https://example.org\"", "1"},
      {"and or not", "(" + D + " : \"and\" OR " + D + " : \"or\" OR " + D + " : \"not\")", "111"},
      {"a !!! b", "(" + D + " : \"a\" OR " + D + " : \"b\")", "11"},
      // What can match nothing.
      {"", "", ""},
      {"?! -", "", ""},
      {"-a", "", ""},
      {"+a +!!", "", ""},
  };
  for (const auto& c : cases) {
    CompiledQuery q = compile(c.query);
    // The expression is read straight from the compiled query, so spaces and parentheses count as
    // well as meaning.
    EXPECT_EQ(q.expression, c.expression) << c.query;
    EXPECT_EQ(scoring_mask(q), c.mask) << c.query;
  }
}

// A list is expected only for words joined by OR or standing side by side. Parentheses and quotes
// around a single word do not prevent it, but a field, a sign, AND or a word of several tokens
// does.
TEST(QueryLanguage, RecognisesPlainWordQueries) {
  using Terms = std::optional<std::vector<std::string>>;
  const std::pair<std::string, Terms> cases[] = {
      {"How do I deploy the app", Terms({"how", "do", "i", "deploy", "the", "app"})},
      {"a OR b", Terms({"a", "b"})},
      {"(a b) c", Terms({"a", "b", "c"})},
      {"\"Café\"", Terms({"café"})},
      {"x-ray", std::nullopt},
      {"content:a", std::nullopt},
      {"+a b", std::nullopt},
      {"a AND b", std::nullopt},
  };
  for (const auto& [query, terms] : cases) EXPECT_EQ(compile(query).or_terms, terms) << query;
}

TEST(QueryLanguage, ScopeIsARequiredClauseThatScores) {
  CompiledQuery q = compile("deploy");
  restrict_to_scope(q, {"p1", "t7"});
  // The old expression is wrapped in parentheses before the scope group is joined with AND, so an
  // OR inside it could not take in the scope condition.
  EXPECT_EQ(q.expression, "(" + D + " : \"deploy\") AND (scope : \"p1\" OR scope : \"t7\")");
  // One digit for the word and one for each of the two scope terms.
  EXPECT_EQ(scoring_mask(q), "111");
  EXPECT_EQ(q.scope_terms, (std::vector<std::string>{"p1", "t7"}));
}

TEST(QueryLanguage, RejectsWhatItCannotReadWithWhatAndWhere) {
  // The position given is where the faulty piece starts, counted in characters from 1: in "a OR OR
  // b" the second OR is at 6. For an unclosed parenthesis or quote it is the opening one.
  const std::pair<std::string, std::string> cases[] = {
      {"(a", "missing \")\" for the \"(\" at column 1"},
      {"a)", "unexpected \")\" at column 2"},
      {"\"abc", "missing closing quote for the quote at column 1"},
      {"a AND", "expected a term after \"AND\" at column 3"},
      {"AND a", "unexpected \"AND\" at column 1"},
      {"OR a", "unexpected \"OR\" at column 1"},
      {"a OR", "expected a term after \"OR\" at column 3"},
      {"a OR OR b", "unexpected \"OR\" at column 6"},
      {"(a OR)", "expected a term after \"OR\" at column 4"},
      {"()", "empty parentheses at column 1"},
      {"content: a", "expected a term after \"content:\" at column 1"},
      {"a NOT", "expected a term after \"NOT\" at column 3"},
      {"--a", "expected a term after \"-\" at column 1"},
      {"é (x", "missing \")\" for the \"(\" at column 3"},
  };
  for (const auto& [query, message] : cases) {
    auto tree = parse_query(query);
    ASSERT_FALSE(tree.ok()) << query;
    EXPECT_EQ(tree.error(), message) << query;
  }
}

}  // namespace
}  // namespace qm::storage::index
