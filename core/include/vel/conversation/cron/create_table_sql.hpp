#pragma once

// Reading a stored CREATE TABLE text back into tokens and definitions, enough to find the
// CHECK expressions and COLLATE clauses of its columns. This is not an SQL parser: it knows
// parentheses, commas, quotes, comments and the keywords "check", "collate" and "in".

#include <cstddef>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vel::conversation::sql {

enum class TokenKind { Word, String, Open, Close, Comma, Symbol };

struct Token {
  TokenKind kind = TokenKind::Symbol;
  // Words and quoted identifiers: lowered in ASCII case. String literals: as written, with a
  // doubled '' read as one quote. Symbols: the one character.
  std::string text;
  bool quoted = false;  // a word written as a quoted identifier ("x", `x`, [x])

  bool operator==(const Token&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Token& t);

using Tokens = std::vector<Token>;

// Failures carry the bare reason ("unterminated block comment"); callers add the context.
template <class T>
using ParseResult = std::expected<T, std::string>;

// White space is Unicode's; a word starts with a Unicode letter or '_' and runs over letters,
// digits, '_' and '$'.
ParseResult<Tokens> tokenize(std::string_view text);

// True for an unquoted word equal to `keyword` (lower case).
bool is_keyword(const Token& t, std::string_view keyword);

// The index of the close token matching the open token at `open`, searching before `end`.
std::optional<std::size_t> matching_close(const Tokens& tokens, std::size_t open, std::size_t end);

struct TableBody {
  std::vector<Tokens> definitions;  // column definitions and table constraints, in order
  std::vector<Tokens> checks;       // the tokens inside each CHECK ( … ), in order of appearance
};

// The body between the first open token and its match, split at top-level commas, with the
// CHECK expressions of every definition collected.
ParseResult<TableBody> parse_table_body(const Tokens& tokens);

// The COLLATE name of a column definition (its first token is the column name), if any.
ParseResult<std::optional<std::string>> column_collation(const Tokens& definition);

}  // namespace vel::conversation::sql
