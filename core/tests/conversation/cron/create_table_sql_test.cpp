/*
 * Checks the three steps that read a CREATE TABLE statement: text is split into tokens, the tokens
 * into column definitions and CHECK expressions, and one definition is searched for its collation.
 * The later tests feed real tokenizer output to the parser, so a change in how tokens are formed
 * can break them too. Expected tokens are built by small helpers and compared whole. Failures are
 * compared by their exact text.
 */
#include "vel/conversation/cron/create_table_sql.hpp"

#include <gtest/gtest.h>

namespace vel::conversation::sql {
namespace {

// The helpers store the text as given, so expected words must be spelled in lower case, as the
// tokenizer returns them.
Token word(std::string t) { return {TokenKind::Word, std::move(t), false}; }
// The flag is what tells "check" the name from CHECK the keyword; the kind is Word for both.
Token quoted(std::string t) { return {TokenKind::Word, std::move(t), true}; }
Token str(std::string t) { return {TokenKind::String, std::move(t), false}; }
Token sym(std::string t) { return {TokenKind::Symbol, std::move(t), false}; }
const Token kOpen{TokenKind::Open, "(", false};
const Token kClose{TokenKind::Close, ")", false};
const Token kComma{TokenKind::Comma, ",", false};

// Names are lowered even inside quotes, but string literals keep their case: 'Pending' stays as it
// is while Status becomes status. A doubled closing quote stands for one, so [E]]f] gives e]f. A
// digit cannot start a word, so 2y splits in two, though _x$1 stays whole.
TEST(CreateTableTokenizer, Tokens) {
  const struct {
    std::string text;
    Tokens tokens;
  } cases[] = {
      {"CHECK(Status IN ('Pending','it''s'))",
       {word("check"), kOpen, word("status"), word("in"), kOpen, str("Pending"), kComma, str("it's"), kClose, kClose}},
      {"\"A\"\"B\" `C``d` [E]]f]", {quoted("a\"b"), quoted("c`d"), quoted("e]f")}},
      {"a -- to the line end 'x\nb /* block ' */ c -- to the end", {word("a"), word("b"), word("c")}},
      {"_x$1 2y", {word("_x$1"), sym("2"), word("y")}},
      // Letters beyond ASCII belong to words and keep their case; only ASCII is lowered.
      {"CAF\u00c9 \u03b1\u03b2", {word("caf\u00c9"), word("\u03b1\u03b2")}},
      // Unicode white space separates; a symbol is one whole character.
      {"a\u00a0b\u3000c\u2028d", {word("a"), word("b"), word("c"), word("d")}},
      {"a<>\U0001F600", {word("a"), sym("<"), sym(">"), sym("\U0001F600")}},
      // A broken UTF-8 byte is one symbol and swallows nothing after it.
      {"\xC3'x'", {sym("\xC3"), str("x")}},
      {"-", {sym("-")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = tokenize(c.text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.tokens);
  }
}

// A doubled quote at the very end does not close anything: in 'it'' the last two characters are
// one escaped quote, so the string is still open. The reason names the opening character, hence [
// rather than ].
TEST(CreateTableTokenizer, Errors) {
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"a /* never closed", "unterminated block comment"},
      {"a /* almost *", "unterminated block comment"},
      {"IN ('pending", "unterminated ' quote"},
      {"'it''", "unterminated ' quote"},
      {"\"abc", "unterminated \" quote"},
      {"`abc``", "unterminated ` quote"},
      {"[abc]]", "unterminated [ quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = tokenize(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.reason);
  }
}

// Only commas outside inner parentheses separate definitions: the one in DEFAULT (1, 2) does not,
// which leaves four. Column checks and table constraints land in one list, in the order they are
// written.
TEST(CreateTableBody, SplitsDefinitionsAndCollectsChecks) {
  auto tokens = tokenize(
      "CREATE TABLE t (a TEXT CHECK ((a IN ('x'))) DEFAULT (1, 2), b INT check(b > 0),"
      " \"check\" TEXT, CONSTRAINT c CHECK(a <> b))");
  ASSERT_TRUE(tokens);
  auto body = parse_table_body(*tokens);
  ASSERT_TRUE(body) << body.error();
  ASSERT_EQ(body->definitions.size(), 4u);
  EXPECT_EQ(body->definitions[2].front(), quoted("check"));
  ASSERT_EQ(body->checks.size(), 3u);  // a quoted "check" is a name, not the keyword
  // Just the parentheses that belong to CHECK are removed; the inner pair written around the
  // expression stays.
  EXPECT_EQ(body->checks[0], (Tokens{kOpen, word("a"), word("in"), kOpen, str("x"), kClose, kClose}));
  EXPECT_EQ(body->checks[1], (Tokens{word("b"), sym(">"), sym("0")}));
  EXPECT_EQ(body->checks[2], (Tokens{word("a"), sym("<"), sym(">"), word("b")}));
}

TEST(CreateTableBody, Errors) {
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"CREATE TABLE t AS SELECT 1", "missing table definition"},
      {"CREATE TABLE t (a TEXT, b (", "unterminated table definition"},
      {"CREATE TABLE t (a TEXT CHECK a IN ('x'))", "CHECK constraint is missing its expression"},
      {"CREATE TABLE t (a TEXT CHECK)", "CHECK constraint is missing its expression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tokens = tokenize(c.text);
    // Unclosed parentheses are no tokenizer error, so every row gets past this point and the
    // reason comes from the parser.
    ASSERT_TRUE(tokens);
    auto body = parse_table_body(*tokens);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), c.reason);
  }
}

// A quoted word is accepted as a collation name, but a string literal is not. Repeating COLLATE
// fails even when both names agree.
TEST(CreateTableColumn, Collation) {
  const struct {
    std::string definition;
    std::optional<std::string> collation;
    std::string reason;  // non-empty: expected failure
  } cases[] = {
      {"s TEXT NOT NULL", std::nullopt, ""},
      {"s TEXT COLLATE NoCase", "nocase", ""},
      {"s TEXT COLLATE \"BINARY\"", "binary", ""},
      {"s TEXT DEFAULT (x COLLATE nocase)", std::nullopt, ""},  // inside parentheses: not looked at
      {"s TEXT COLLATE binary COLLATE binary", std::nullopt, "multiple COLLATE clauses"},
      {"s TEXT COLLATE 'binary'", std::nullopt, "COLLATE is missing its name"},
      {"s TEXT COLLATE", std::nullopt, "COLLATE is missing its name"},
      {"s TEXT )", std::nullopt, "unbalanced column definition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    auto tokens = tokenize(c.definition);
    ASSERT_TRUE(tokens);
    auto got = column_collation(*tokens);
    if (c.reason.empty()) {
      ASSERT_TRUE(got) << got.error();
      // An absent collation is a successful result holding no value, distinct from a failure.
      EXPECT_EQ(*got, c.collation);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.reason);
    }
  }
}

}  // namespace
}  // namespace vel::conversation::sql
