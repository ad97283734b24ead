/*
 * Runs query text through the parser and the compiler and compares the outcome exactly: the
 * engine's MATCH text, the mask of scoring phrases, the list of plain words, or the error message.
 * The helper makes a tokenizer, parses, then compiles; scope is added afterwards to a query
 * already compiled. The last test covers the limits, where nesting and byte length are refused
 * while parsing and the number of different terms while compiling.
 */
#include <gtest/gtest.h>

#include "storage/index/query/query_compile.h"
#include "storage/index/query/query_parser.h"
#include "storage/index/reference_engine.h"

namespace qm::storage::index {
namespace {

using testing_support::match_expression;
using testing_support::scoring_mask;

// The column filter of a word that names no field. Expectations are compared as whole strings, so
// the order of the columns here must be the one column_filter writes.
const std::string D = "{project_name thread_title content}";

// Uses EXPECT because ASSERT cannot leave a function that returns a value. A query the compiler
// refuses is reported with its text and comes back as an empty CompiledQuery.
CompiledQuery compile(const std::string& text) {
  auto tokenizer = Tokenizer::create();
  EXPECT_TRUE(tokenizer.ok()) << tokenizer.error();
  auto tree = parse_query(text);
  EXPECT_TRUE(tree.ok()) << text << ": " << tree.error();
  auto compiled = compile_query(*tree, *tokenizer);
  EXPECT_TRUE(compiled.ok()) << text << ": " << compiled.error();
  return compiled.ok() ? *compiled : CompiledQuery{};
}

TEST(QueryLanguage, CompilesToTheEngineExpression) {
  struct Case {
    std::string query, expression, mask;
  };
  // Mask digits follow the phrases from left to right. "+a b" becomes a AND (b OR a) with mask
  // "110": the second copy of a lets rows without b still match, and its 0 keeps a from scoring
  // twice. An excluded phrase has 0 too, as in "a -b" with "10". AND binds tighter than words side
  // by side, so "a b AND c" is a OR (b AND c), and only capitals make an operator.
  const Case cases[] = {
      {"deploy app", "(" + D + " : \"deploy\" OR " + D + " : \"app\")", "11"},
      {"deploy OR app", "(" + D + " : \"deploy\" OR " + D + " : \"app\")", "11"},
      {"\"blue green\"", D + " : \"blue green\"", "1"},
      {"content:deploy", "content : \"deploy\"", "1"},
      {"thread_title:\"a b\" project_name:x", "(thread_title : \"a b\" OR project_name : \"x\")", "11"},
      {"thread_title:(a b)", "(thread_title : \"a\" OR thread_title : \"b\")", "11"},
      {"a AND b", "(" + D + " : \"a\" AND " + D + " : \"b\")", "11"},
      {"a b AND c", "(" + D + " : \"a\" OR (" + D + " : \"b\" AND " + D + " : \"c\"))", "111"},
      // Optional words beside a required one only add to the score.
      {"+a b", "(" + D + " : \"a\" AND (" + D + " : \"b\" OR " + D + " : \"a\"))", "110"},
      {"a -b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a NOT b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a AND NOT b", "(" + D + " : \"a\" NOT " + D + " : \"b\")", "10"},
      {"a (b OR c)", "(" + D + " : \"a\" OR " + D + " : \"b\" OR " + D + " : \"c\")", "111"},
      // Words split as the index splits them; several tokens make a phrase.
      {"X-ray", D + " : \"X-ray\"", "1"},
      {"https://example.org", D + " : \"https://example.org\"", "1"},
      {"and or not", "(" + D + " : \"and\" OR " + D + " : \"or\" OR " + D + " : \"not\")", "111"},
      {"a !!! b", "(" + D + " : \"a\" OR " + D + " : \"b\")", "11"},
      // A term repeated among clauses of one kind counts once.
      {"alpha Alpha (alpha)", D + " : \"alpha\"", "1"},
      {"a AND a AND a", D + " : \"a\"", "1"},
      {"+a a b", "(" + D + " : \"a\" AND (" + D + " : \"b\" OR " + D + " : \"a\"))", "110"},
      {"a content:a", "(" + D + " : \"a\" OR content : \"a\")", "11"},
      // Beside a required group, the copy that keeps the match set is the group's smallest part.
      {"+(a AND b) c", "(" + D + " : \"a\" AND " + D + " : \"b\" AND (" + D + " : \"c\" OR " + D + " : \"a\"))",
       "1110"},
      // Required groups with required clauses are read as their clauses.
      {"+(+(a b) c) d",
       "((" + D + " : \"a\" OR " + D + " : \"b\") AND (" + D + " : \"c\" OR " + D + " : \"d\" OR (" + D +
           " : \"a\" OR " + D + " : \"b\")))",
       "111100"},
      {"(a AND b) AND -c", "((" + D + " : \"a\" AND " + D + " : \"b\") NOT " + D + " : \"c\")", "110"},
      {"+(a b) c",
       "((" + D + " : \"a\" OR " + D + " : \"b\") AND (" + D + " : \"c\" OR (" + D + " : \"a\" OR " + D + " : \"b\")))",
       "11100"},
      // What can match nothing.
      {"", "", ""},
      {"?! -", "", ""},
      {"-a", "", ""},
      {"+a +!!", "", ""},
  };
  for (const auto& c : cases) {
    CompiledQuery q = compile(c.query);
    // The text is empty only when matches_nothing is set, so the last four cases check that flag,
    // and their empty masks check that no phrase is left in the query.
    EXPECT_EQ(match_expression(q), c.expression) << c.query;
    EXPECT_EQ(scoring_mask(q), c.mask) << c.query;
  }
}

// or_terms is filled only when the query is a plain OR of single tokens in the default columns.
// The words come as the tokenizer gives them, lower case with accents kept, once each in order of
// first appearance. "x-ray" has no list because its two tokens form a phrase, while a quoted
// single word still counts as plain.
TEST(QueryLanguage, RecognisesPlainWordQueries) {
  using Terms = std::optional<std::vector<std::string>>;
  const std::pair<std::string, Terms> cases[] = {
      {"How do I deploy the app", Terms({"how", "do", "i", "deploy", "the", "app"})},
      {"a OR b", Terms({"a", "b"})},
      {"(a b) c", Terms({"a", "b", "c"})},
      {"deploy Deploy app (deploy)", Terms({"deploy", "app"})},
      {"\"Café\"", Terms({"café"})},
      {"x-ray", std::nullopt},
      {"content:a", std::nullopt},
      {"+a b", std::nullopt},
      {"a AND b", std::nullopt},
  };
  // An absent list equals only std::nullopt, so an empty list would fail the cases that expect
  // none.
  for (const auto& [query, terms] : cases) EXPECT_EQ(compile(query).or_terms, terms) << query;
}

TEST(QueryLanguage, ScopeIsARequiredClauseThatScores) {
  CompiledQuery q = compile("deploy");
  // Changes q in place. Each scope term becomes a further scoring phrase, so the mask grows from
  // "1" to "111", and the terms are alternatives inside one required group.
  restrict_to_scope(q, {"p1", "t7"});
  EXPECT_EQ(match_expression(q), "(" + D + " : \"deploy\" AND (scope : \"p1\" OR scope : \"t7\"))");
  EXPECT_EQ(scoring_mask(q), "111");
  EXPECT_EQ(q.scope_terms, (std::vector<std::string>{"p1", "t7"}));
}

TEST(QueryLanguage, RejectsWhatItCannotReadWithWhatAndWhere) {
  // Columns start at 1 and count characters, not bytes: in "é (x" the parenthesis is at 3 although
  // é takes two bytes in UTF-8. A missing term is reported at the operator or field that wanted
  // it, so "a AND" names column 3.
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
      {"content:content:x", "expected a term after \"content:\" at column 1"},
  };
  for (const auto& [query, message] : cases) {
    auto tree = parse_query(query);
    ASSERT_FALSE(tree.ok()) << query;
    EXPECT_EQ(tree.error(), message) << query;
  }
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Hostile queries are refused with a reason, or read and compiled in bounded work: deep nesting
// once overflowed the stack, nested required groups doubled the expression at every level.
TEST(QueryLanguage, BoundsWhatAQueryCanAskFor) {
  const std::string at_33 = "more than 32 nested parentheses at column ";
  // The column is that of the 33rd "(", so it grows with what precedes each one: 33 alone, 2 * 33
  // = 66 after a sign, 9 * 33 = 297 after "content:". The 4000 repeated fields take 32001 bytes,
  // which is under the length limit, so they are refused for the missing term instead.
  const std::pair<std::string, std::string> refused[] = {
      {repeat("(", 6000) + "a" + repeat(")", 6000), at_33 + "33"},
      {repeat("+(", 10000), at_33 + "66"},
      {repeat("-(", 40) + "a" + repeat(")", 40), at_33 + "66"},
      {repeat("content:(", 33) + "a" + repeat(")", 33), at_33 + std::to_string(32 * 9 + 9)},
      {repeat("content:", 100000), "the query is 800000 bytes long; at most 32768 are allowed"},
      {repeat("a ", 16385), "the query is 32770 bytes long; at most 32768 are allowed"},
      {repeat("content:", 4000) + "x", "expected a term after \"content:\" at column 1"},
  };
  for (const auto& [query, message] : refused) {
    auto tree = parse_query(query);
    ASSERT_FALSE(tree.ok()) << query.substr(0, 40);
    EXPECT_EQ(tree.error(), message) << query.substr(0, 40);
  }
  // Exactly 32 levels are still read, which fixes the limit from below.
  EXPECT_TRUE(parse_query(repeat("(", 32) + "a" + repeat(")", 32)).ok());

  // Repeats cost nothing; many different terms are refused.
  auto tokenizer = Tokenizer::create();
  ASSERT_TRUE(tokenizer.ok());
  // Hands back the compiler's result unopened so that refusals can be examined. The parse must
  // succeed, so every text given to it has to stay within the byte limit.
  auto compiled = [&](const std::string& text) {
    auto tree = parse_query(text);
    EXPECT_TRUE(tree.ok()) << tree.error();
    return compile_query(*tree, *tokenizer);
  };
  // 3001 copies in 30005 bytes, just short of the byte limit, fold into a single phrase.
  auto repeated = compiled(repeat("alpha AND ", 3000) + "alpha");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(match_expression(*repeated), D + " : \"alpha\"");
  EXPECT_EQ(compiled(repeat("alpha ", 5000))->or_terms, std::vector<std::string>{"alpha"});
  std::string plain, required, hyphenated;
  // Each loop runs up to and including its limit, which makes one word more than is allowed.
  for (size_t i = 0; i <= kMaxQueryTerms; ++i) plain += "w" + std::to_string(i) + " ";
  for (size_t i = 0; i <= kMaxExpressionPhrases; ++i) required += "+w" + std::to_string(i) + " ";
  for (size_t i = 0; i <= kMaxExactPlainPhrases; ++i) hyphenated += "w" + std::to_string(i) + "-x ";
  EXPECT_EQ(compiled(plain).error(), "the query has more than 4096 different terms");
  EXPECT_EQ(compiled(required).error(),
            "the query has more than 64 different terms with operators, signs, fields or phrases");
  // Plain text of more terms than the engine's matching of phrases takes is searched as its words.
  auto bag = compiled(hyphenated);
  ASSERT_TRUE(bag.ok()) << bag.error();
  ASSERT_TRUE(bag->or_terms);
  // The limit plus one different "w" words, and the "x" they all share counted once, give the
  // limit plus two.
  EXPECT_EQ(bag->or_terms->size(), kMaxExactPlainPhrases + 2);
  EXPECT_EQ(std::vector<std::string>(bag->or_terms->begin(), bag->or_terms->begin() + 3),
            (std::vector<std::string>{"w0", "x", "w1"}));
  // Without its first word the text holds exactly the limit, so the hyphenated words stay phrases
  // and there is no word list.
  EXPECT_FALSE(compiled(hyphenated.substr(hyphenated.find(' ') + 1))->or_terms);

  // Thirty nested required groups, each beside an optional word: read as one group, instead of
  // an expression that doubled at every level.
  std::string nested = "a b";
  for (int level = 0; level < 30; ++level) nested = "+(" + nested + ") w" + std::to_string(level);
  auto deep = compiled(nested);
  ASSERT_TRUE(deep.ok()) << deep.error();
  // Two phrases for a and b, thirty optional words, and one more copy of a and b beside those
  // words to keep the match set: 34 in all. "+(a b) w0" already has this shape with 2 + 1 + 2.
  EXPECT_EQ(deep->phrases.size(), 2u + 30u + 2u);
}

}  // namespace
}  // namespace qm::storage::index
