/*
 * Turns query text into a tree of groups and leaves in two stages. First the text is cut into a
 * flat list of lexemes that closes with an end marker, then a recursive-descent parser walks that
 * list once, without backing up. Inside the parser, sequence reads a run of clauses, conjunction
 * binds AND more tightly, unary reads a sign or NOT, and primary reads a term or calls back into
 * sequence for parentheses. These methods share the list position and the nesting depth, while the
 * fields in force travel down as an argument. The first error ends the work.
 */
#include "storage/index/query/query_parser.h"

#include <optional>

#include "core/unicode.h"

namespace qm::storage::index {
namespace {

enum class Kind { word, phrase, field, open, close, plus, minus, op_and, op_or, op_not, end };

struct Lexeme {
  Kind kind = Kind::end;
  std::string text;  // word or phrase text; the operator or field as written
  size_t column = 0;
  unsigned fields = 0;  // field lexemes
};

struct FieldName {
  std::u32string_view name;
  unsigned bits;
};
constexpr FieldName kFieldNames[] = {
    {U"content", kContentField},
    {U"project_name", kProjectNameField},
    {U"thread_title", kThreadTitleField},
};

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

Error error_at(const std::string& what, size_t column) { return Error{what + " at column " + std::to_string(column)}; }

// One pass: every character is looked at a bounded number of times.
Result<std::vector<Lexeme>> lex(std::string_view input) {
  // Decoding first makes every index a character position, so a column is just the index plus one.
  const std::u32string text = unicode::decode(input);
  std::vector<Lexeme> out;
  auto is_space = [&](size_t i) { return unicode::is_whitespace(text[i]); };
  // Signs and colons do not end a word: "e-mail" stays whole, since a sign counts only where a
  // lexeme starts.
  auto breaks_word = [&](size_t i) { return is_space(i) || text[i] == U'(' || text[i] == U')' || text[i] == U'"'; };
  // The end of the run of word characters last scanned; a word that starts inside it (after a
  // field name or a sign) ends where it ends, so the run is never scanned again.
  size_t run_start = 0, run_end = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (is_space(i)) {
      ++i;
      continue;
    }
    const size_t column = i + 1;
    const char32_t c = text[i];
    if (c == U'(' || c == U')') {
      out.push_back({c == U'(' ? Kind::open : Kind::close, c == U'(' ? "(" : ")", column});
      ++i;
      continue;
    }
    if (c == U'"') {
      // There is no escape: the next quote closes the phrase, whatever stands between is plain
      // text, and two adjacent quotes give an empty phrase.
      size_t close = text.find(U'"', i + 1);
      if (close == std::u32string::npos) return error_at("missing closing quote for the quote", column);
      out.push_back({Kind::phrase, unicode::encode(std::u32string_view(text).substr(i + 1, close - i - 1)), column});
      i = close + 1;
      continue;
    }
    // A sign before whitespace, ")" or the end of the text falls through and is read as a word, so
    // "a - b" is three words.
    if ((c == U'+' || c == U'-') && i + 1 < text.size() && !is_space(i + 1) && text[i + 1] != U')') {
      out.push_back({c == U'+' ? Kind::plus : Kind::minus, c == U'+' ? "+" : "-", column});
      ++i;
      continue;
    }
    // For "+content:deploy" the scan at index 1 sets the run to end at 15. After the field name,
    // index 9 is still inside it, so "deploy" is cut without another scan.
    if (i < run_start || i >= run_end) {
      run_start = i;
      run_end = i;
      while (run_end < text.size() && !breaks_word(run_end)) ++run_end;
    }
    const size_t end = run_end;
    std::u32string_view word = std::u32string_view(text).substr(i, end - i);
    std::optional<FieldName> field;
    for (const auto& f : kFieldNames) {
      // The strict size test guarantees that a character follows the name before it is compared
      // with the colon. The match is case-sensitive.
      if (word.size() > f.name.size() && word.substr(0, f.name.size()) == f.name && word[f.name.size()] == U':') {
        field = f;
      }
    }
    if (field) {
      const size_t value = i + field->name.size() + 1;
      if (value >= text.size() || is_space(value) || text[value] == U')') {
        return error_at("expected a term after \"" + unicode::encode(field->name) + ":\"", column);
      }
      out.push_back({Kind::field, unicode::encode(field->name) + ":", column, field->bits});
      i += field->name.size() + 1;
      continue;  // the value follows as its own lexeme
    }
    std::string word_text = unicode::encode(word);
    Kind kind = Kind::word;
    // The whole word is compared, so "ANDROID" and "and" stay words; a quoted "AND" has already
    // become a phrase.
    if (word_text == "AND") kind = Kind::op_and;
    else if (word_text == "OR") kind = Kind::op_or;
    else if (word_text == "NOT") kind = Kind::op_not;
    out.push_back({kind, std::move(word_text), column});
    i = end;
  }
  // The parser peeks without a bounds check and relies on this last lexeme, which is there even
  // for empty text.
  out.push_back({Kind::end, "", text.size() + 1});
  return out;
}

class Parser {
 public:
  explicit Parser(std::vector<Lexeme> lexemes) : lexemes_(std::move(lexemes)) {}

  // With no open column, sequence succeeds only at the end lexeme, so success means that all the
  // text was read. Blank text gives a group without clauses.
  Result<QueryNode> parse() {
    QM_TRY(QueryNode group, sequence(kDefaultFields, std::nullopt));
    return group;
  }

 private:
  const Lexeme& peek() const { return lexemes_[pos_]; }
  // Callers peek first, so the end lexeme is never taken. The list does not change while parsing,
  // which keeps the returned reference valid across later calls.
  const Lexeme& take() { return lexemes_[pos_++]; }

  static bool starts_operand(Kind k) {
    return k == Kind::word || k == Kind::phrase || k == Kind::field || k == Kind::open || k == Kind::plus ||
           k == Kind::minus || k == Kind::op_not;
  }

  // Clauses up to the end, or up to the ")" that closes the "(" at open_column.
  Result<QueryNode> sequence(unsigned fields, std::optional<size_t> open_column) {
    QueryNode group;
    group.is_group = true;
    // The OR still waiting for its right-hand term, kept for the error column. OR leaves no trace
    // in the tree: "a OR b" and "a b" both become two optional clauses.
    const Lexeme* pending_or = nullptr;
    while (true) {
      const Lexeme& next = peek();
      if (next.kind == Kind::end || next.kind == Kind::close) {
        if (pending_or) return error_at("expected a term after \"OR\"", pending_or->column);
        if (next.kind == Kind::end && open_column) return error_at("missing \")\" for the \"(\"", *open_column);
        if (next.kind == Kind::close && !open_column) return error_at("unexpected \")\"", next.column);
        return group;
      }
      if (next.kind == Kind::op_or) {
        if (group.clauses.empty() || pending_or) return error_at("unexpected \"OR\"", next.column);
        pending_or = &take();
        continue;
      }
      // conjunction consumes each AND that follows an operand, so one seen here has nothing on its
      // left, as in "a OR AND b".
      if (next.kind == Kind::op_and) return error_at("unexpected \"AND\"", next.column);
      QM_TRY(auto clause, conjunction(fields));
      group.clauses.push_back(std::move(clause));
      pending_or = nullptr;
    }
  }

  Result<std::pair<Occur, QueryNode>> conjunction(unsigned fields) {
    QM_TRY(auto first, unary(fields));
    // Without an AND the clause keeps its own occurrence, so a "+a" is required directly in the
    // enclosing group.
    if (peek().kind != Kind::op_and) return first;
    QueryNode group;
    group.is_group = true;
    auto add = [&](std::pair<Occur, QueryNode> operand) {
      // Plain and "+" operands both become required, while a negated one stays excluded: "a AND
      // -b" requires a and excludes b.
      Occur occur = operand.first == Occur::must_not ? Occur::must_not : Occur::must;
      group.clauses.emplace_back(occur, std::move(operand.second));
    };
    add(std::move(first));
    while (peek().kind == Kind::op_and) {
      const Lexeme& op = take();
      if (!starts_operand(peek().kind)) return error_at("expected a term after \"AND\"", op.column);
      QM_TRY(auto operand, unary(fields));
      add(std::move(operand));
    }
    // The conjunction as a whole is optional to its parent: "a b AND c" reads as a, or both b and
    // c.
    return std::pair<Occur, QueryNode>{Occur::should, std::move(group)};
  }

  Result<std::pair<Occur, QueryNode>> unary(unsigned fields) {
    const Lexeme& next = peek();
    if (next.kind == Kind::plus || next.kind == Kind::minus || next.kind == Kind::op_not) {
      const Lexeme& prefix = take();
      const Kind k = peek().kind;
      // A second prefix is refused, so "NOT -a" fails at the column of NOT.
      if (k != Kind::word && k != Kind::phrase && k != Kind::field && k != Kind::open) {
        return error_at("expected a term after " + in_quotes(prefix.text), prefix.column);
      }
      QM_TRY(QueryNode node, primary(fields));
      return std::pair<Occur, QueryNode>{prefix.kind == Kind::plus ? Occur::must : Occur::must_not, std::move(node)};
    }
    QM_TRY(QueryNode node, primary(fields));
    return std::pair<Occur, QueryNode>{Occur::should, std::move(node)};
  }

  Result<QueryNode> primary(unsigned fields) {
    const Lexeme& next = take();
    switch (next.kind) {
      case Kind::word:
      case Kind::phrase: {
        QueryNode leaf;
        leaf.text = next.text;
        leaf.quoted = next.kind == Kind::phrase;
        leaf.fields = fields;
        return leaf;
      }
      case Kind::open: {
        if (peek().kind == Kind::close) return error_at("empty parentheses", next.column);
        // The parser recurses a few frames per level; the bound keeps the stack small. An error
        // ends the parse, so the count only needs to be right on success.
        if (++depth_ > kMaxQueryDepth) {
          return error_at("more than " + std::to_string(kMaxQueryDepth) + " nested parentheses", next.column);
        }
        QM_TRY(QueryNode group, sequence(fields, next.column));
        --depth_;
        take();  // the ")" that sequence stopped at
        return group;
      }
      case Kind::field: {
        const Kind k = peek().kind;
        if (k != Kind::word && k != Kind::phrase && k != Kind::open) {
          return error_at("expected a term after " + in_quotes(next.text), next.column);
        }
        // The field's own bits replace the inherited ones, so in "content:(a thread_title:b)" the
        // b is searched in thread_title only. The check above rules out a second field name, so
        // this recursion goes one step.
        return primary(next.fields);
      }
      case Kind::op_and:
      case Kind::op_or: return error_at("unexpected " + in_quotes(next.text), next.column);
      default: return error_at("expected a term", next.column);
    }
  }

  std::vector<Lexeme> lexemes_;
  size_t pos_ = 0;
  // Parentheses open at this moment, not their total: "(a) (b)" never goes above 1.
  size_t depth_ = 0;
};

}  // namespace

Result<QueryNode> parse_query(std::string_view text) {
  // Measured in bytes and tested before decoding, so an oversized query costs no further work.
  if (text.size() > kMaxQueryBytes) {
    return Error{"the query is " + std::to_string(text.size()) + " bytes long; at most " +
                 std::to_string(kMaxQueryBytes) + " are allowed"};
  }
  QM_TRY(auto lexemes, lex(text));
  return Parser(std::move(lexemes)).parse();
}

}  // namespace qm::storage::index
