/*
 * Turns CREATE TABLE text into tokens and picks out its definitions, CHECK expressions and column
 * collations. tokenize comes first; parse_table_body cuts the outer bracket pair at its top-level
 * commas, and column_collation then reads one of the resulting definitions. Comments and spacing
 * are dropped and the ASCII letters of words are lowered, so texts that differ only in these give
 * equal tokens, while string literals keep their case. Malformed text comes back as an error
 * message.
 */
#include "vel/conversation/cron/create_table_sql.hpp"

#include <locale.h>
#include <wctype.h>

namespace vel::conversation::sql {
namespace {

// ---------------------------------------------------------------------------------------------
// Characters

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes
};

constexpr char32_t kReplacement = 0xFFFD;

// Bytes after the first in a UTF-8 sequence have 10 as their top two bits.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One UTF-8 character at `i`. A malformed sequence reads as U+FFFD of one byte, so no ASCII
// byte (a quote, say) is ever swallowed into a neighbouring character.
CodePoint decode(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // min is the smallest value that needs this many bytes; it serves to reject overlong forms. The
  // bytes C0 AF would decode to 0x2F, which is below 0x80, so they read as U+FFFD instead of a
  // slash.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut off by the end of the text must be caught before the loop reads past it.
  if (i + len > s.size()) return {kReplacement, 1};
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (!continuation(b)) return {kReplacement, 1};
    // Each further byte adds six bits: C3 A9 gives (3 << 6) | 0x29, which is 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, len};
}

// Unicode's White_Space property.
bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Letters beyond ASCII are classified by the C library under C.UTF-8, never the process
// locale, so the answer does not depend on the user's settings.
locale_t unicode_ctype() {
  // Made once, on first use, and kept for the life of the process. If neither locale name is
  // available it stays null, and then no character beyond ASCII counts as a letter or digit.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (l == locale_t{}) l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
    return l;
  }();
  return loc;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_letter(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  locale_t loc = unicode_ctype();
  return loc != locale_t{} && iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c);
  locale_t loc = unicode_ctype();
  return loc != locale_t{} && iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}

// Lowers ASCII only, as SQLite does when it compares identifiers; bytes of longer UTF-8 characters
// pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text from just after an opening quote at `open` to the matching `close`, where a doubled
// `close` stands for one. `end` is set past the closing character.
ParseResult<std::string> quoted_text(std::string_view s, std::size_t open, char close, std::size_t& end) {
  std::string text;
  std::size_t from = open + 1;
  for (;;) {
    std::size_t at = s.find(close, from);
    if (at == std::string_view::npos) return std::unexpected("unterminated " + std::string(1, s[open]) + " quote");
    text.append(s.substr(from, at - from));
    // A doubled closer adds one character and the search resumes after the pair. For 'it''s' the
    // first round appends it and a quote, the second appends s. On failure `end` is left
    // untouched.
    if (at + 1 < s.size() && s[at + 1] == close) {
      text += close;
      from = at + 2;
      continue;
    }
    end = at + 1;
    return text;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Token& t) {
  // Indexed by the kind's number, so the names must stay in the order of TokenKind.
  static constexpr const char* kNames[] = {"word", "string", "open", "close", "comma", "symbol"};
  return os << kNames[static_cast<int>(t.kind)] << (t.quoted ? "(quoted " : "(") << t.text << ")";
}

ParseResult<Tokens> tokenize(std::string_view s) {
  Tokens out;
  std::size_t i = 0;
  while (i < s.size()) {
    const CodePoint c = decode(s, i);
    // At the last byte this is NUL, so the two-character tests below fail without reading past the
    // end.
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (is_space(c.value)) {
      i += c.length;
    } else if (c.value == '-' && next == '-') {
      std::size_t nl = s.find('\n', i + 2);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (c.value == '/' && next == '*') {
      std::size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return std::unexpected("unterminated block comment");
      i = close + 2;
    } else if (c.value == '\'') {
      auto text = quoted_text(s, i, '\'', i);
      if (!text) return std::unexpected(text.error());
      out.push_back({TokenKind::String, std::move(*text), false});
    } else if (c.value == '"' || c.value == '`' || c.value == '[') {
      const char close = c.value == '[' ? ']' : static_cast<char>(c.value);
      auto text = quoted_text(s, i, close, i);
      if (!text) return std::unexpected(text.error());
      // Quoted names are lowered like bare ones but marked as quoted, so a column named "check" is
      // never taken for the keyword.
      out.push_back({TokenKind::Word, ascii_lower(*text), true});
    } else if (is_letter(c.value) || c.value == '_') {
      // Digits and '$' may continue a word but not start one.
      std::size_t end = i + c.length;
      while (end < s.size()) {
        const CodePoint d = decode(s, end);
        if (!is_letter_or_digit(d.value) && d.value != '_' && d.value != '$') break;
        end += d.length;
      }
      out.push_back({TokenKind::Word, ascii_lower(s.substr(i, end - i)), false});
      i = end;
    } else if (c.value == '(') {
      out.push_back({TokenKind::Open, "(", false}), ++i;
    } else if (c.value == ')') {
      out.push_back({TokenKind::Close, ")", false}), ++i;
    } else if (c.value == ',') {
      out.push_back({TokenKind::Comma, ",", false}), ++i;
    } else {
      // Anything else becomes one symbol per character: >= gives two tokens, and so does 12.
      out.push_back({TokenKind::Symbol, std::string(s.substr(i, c.length)), false});
      i += c.length;
    }
  }
  return out;
}

bool is_keyword(const Token& t, std::string_view keyword) {
  // The keyword must be passed in lower case, since the tokens were lowered already.
  return t.kind == TokenKind::Word && !t.quoted && t.text == keyword;
}

// `open` must be the index of an opening bracket and `end` is exclusive. For ( a ( b ) ) starting
// at 0, the depth goes 1, 2, 1, 0 and the answer is 5.
std::optional<std::size_t> matching_close(const Tokens& tokens, std::size_t open, std::size_t end) {
  int depth = 0;
  for (std::size_t i = open; i < end && i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Open) {
      ++depth;
    } else if (tokens[i].kind == TokenKind::Close && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

namespace {

// Collects the CHECK ( … ) expressions found at the top level of one definition.
std::optional<std::string> collect_checks(const Tokens& def, std::vector<Tokens>& checks) {
  // The returned text is the reason for a failure; none means success. Unlike column_collation,
  // the scan starts at token 0, because a table constraint can begin with CHECK itself.
  int depth = 0;
  std::size_t i = 0;
  while (i < def.size()) {
    const Token& t = def[i];
    if (t.kind == TokenKind::Open) {
      ++depth;
    } else if (t.kind == TokenKind::Close) {
      if (depth == 0) return "unbalanced column definition";
      --depth;
    } else if (depth == 0 && is_keyword(t, "check")) {
      if (i + 1 >= def.size() || def[i + 1].kind != TokenKind::Open) return "CHECK constraint is missing its expression";
      auto close = matching_close(def, i + 1, def.size());
      if (!close) return "unterminated CHECK constraint";
      // Stores only what lies between the brackets. The scan then jumps past the closing one, so
      // `depth` never sees this pair.
      checks.emplace_back(def.begin() + static_cast<std::ptrdiff_t>(i + 2),
                          def.begin() + static_cast<std::ptrdiff_t>(*close));
      i = *close + 1;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

ParseResult<TableBody> parse_table_body(const Tokens& tokens) {
  std::size_t open = 0;
  while (open < tokens.size() && tokens[open].kind != TokenKind::Open) ++open;
  // The first opening bracket starts the body and the tokens before it are skipped. A bracket
  // inside a quoted table name is part of a word token and does not count.
  if (open == tokens.size()) return std::unexpected("missing table definition");
  auto close = matching_close(tokens, open, tokens.size());
  if (!close) return std::unexpected("unterminated table definition");

  TableBody body;
  Tokens current;
  int depth = 0;
  for (std::size_t i = open + 1; i < *close; ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Open) {
      ++depth;
    } else if (t.kind == TokenKind::Close) {
      if (depth == 0) return std::unexpected("unbalanced table definition");
      --depth;
    } else if (t.kind == TokenKind::Comma && depth == 0) {
      // Only commas outside inner brackets split: a DECIMAL(10,2), b TEXT gives two definitions,
      // not three.
      body.definitions.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.push_back(t);
  }
  // The last definition has no comma after it. An empty body therefore yields one empty
  // definition.
  body.definitions.push_back(std::move(current));

  for (const Tokens& def : body.definitions) {
    if (auto reason = collect_checks(def, body.checks)) return std::unexpected(std::move(*reason));
  }
  return body;
}

ParseResult<std::optional<std::string>> column_collation(const Tokens& def) {
  std::optional<std::string> name;
  int depth = 0;
  // Starts at 1 because token 0 is the column's name, which may itself be the word collate.
  for (std::size_t i = 1; i < def.size(); ++i) {
    const Token& t = def[i];
    if (t.kind == TokenKind::Open) {
      ++depth;
    } else if (t.kind == TokenKind::Close) {
      if (depth == 0) return std::unexpected("unbalanced column definition");
      --depth;
    } else if (depth == 0 && is_keyword(t, "collate")) {
      if (i + 1 >= def.size() || def[i + 1].kind != TokenKind::Word) {
        return std::unexpected("COLLATE is missing its name");
      }
      if (name) return std::unexpected("multiple COLLATE clauses");
      // Stepping over the name keeps it from being read as another keyword. With no COLLATE clause
      // the result is a successful none.
      name = def[++i].text;
    }
  }
  return name;
}

}  // namespace vel::conversation::sql
