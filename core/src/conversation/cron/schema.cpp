#include "vel/conversation/cron/schema.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "vel/conversation/cron/create_table_sql.hpp"
#include "vel/conversation/cron/tables.hpp"

namespace vel::conversation {
namespace {

using sqlite::Database;

// The layout exactly as SQLite reports it for the statements in cron/tables.hpp.
constexpr ExpectedColumn kJobColumns[] = {
    {"conversation_id", "TEXT", 1, false}, {"job_id", "TEXT", 0, false},
    {"task_name", "TEXT", 0, true},        {"created_at_ms", "INTEGER", 0, true},
    {"retired_at_ms", "INTEGER", 0, false},
};
// Each entry gives name, type, position in the primary key and NOT NULL. Positions count from 1,
// and 0 means the column is not in the key: here conversation_id and version form it, in that
// order.
constexpr ExpectedColumn kRouteVersionColumns[] = {
    {"conversation_id", "TEXT", 1, true}, {"version", "INTEGER", 2, true}, {"effective_at_ms", "INTEGER", 0, true},
    {"status", "TEXT", 0, true},          {"mode", "TEXT", 0, true},       {"channel", "TEXT", 0, false},
    {"account_id", "TEXT", 0, false},     {"target", "TEXT", 0, false},
};
// run_key is the primary key and yet has false for NOT NULL, because SQLite does not imply NOT
// NULL for a TEXT primary key and table_info reports just what was declared.
constexpr ExpectedColumn kRunColumns[] = {
    {"run_key", "TEXT", 1, false},
    {"job_id", "TEXT", 0, true},
    {"conversation_id", "TEXT", 0, true},
    {"effective_run_at_ms", "INTEGER", 0, true},
    {"disposition", "TEXT", 0, true},
    {"message_id", "TEXT", 0, false},
    {"processed_at_ms", "INTEGER", 0, true},
};
constexpr ExpectedColumn kSyncStateColumns[] = {
    {"conversation_id", "TEXT", 1, false},
    {"newest_run_key", "TEXT", 0, false},
    {"last_complete_sync_at_ms", "INTEGER", 0, true},
};

constexpr ExpectedIndexColumn kJobsActiveIndex[] = {{"retired_at_ms", false}, {"job_id", false}};
// true marks a descending column: within one conversation and status the index gives the latest
// effective time first, and the highest version first among equal times.
constexpr ExpectedIndexColumn kRoutesEffectiveIndex[] = {
    {"conversation_id", false}, {"status", false}, {"effective_at_ms", true}, {"version", true}};
constexpr ExpectedIndexColumn kRunsJobTimeIndex[] = {{"job_id", false}, {"effective_run_at_ms", false}};

constexpr std::string_view kJobIdColumn[] = {"job_id"};

constexpr std::string_view kStatusValues[] = {"pending", "active"};
constexpr std::string_view kModeValues[] = {"main", "external", "none"};
// These have to agree with the strings that output_runs.cpp writes and filters by; a new
// disposition needs a change in both places and in the table's CHECK.
constexpr std::string_view kDispositionValues[] = {"imported", "skipped"};
constexpr ExpectedEnum kRouteVersionEnums[] = {{"status", kStatusValues}, {"mode", kModeValues}};
constexpr ExpectedEnum kRunEnums[] = {{"disposition", kDispositionValues}};

// Folds only A to Z, independent of the locale, so "text" equals "TEXT" while all other bytes must
// match exactly. Strings of different length are unequal.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Runs the table-valued form of a PRAGMA on one table or index and hands each row to `f`. The
// name is bound, never put into the text: index names come from the database file.
template <class F>
VoidResult each_pragma_row(Database& db, std::string_view pragma, std::string_view name, F&& f) {
  auto stmt = db.prepare(fmt::format("SELECT * FROM pragma_{}(?1)", pragma));
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind(1, name); !bound) return bound;
  return stmt->each(std::forward<F>(f));
}

}  // namespace

CoreError cron_schema_error(std::string_view table, std::string_view reason) {
  return CoreError::internal(fmt::format("incompatible Cron schema extension table {}: {}", table, reason));
}

std::span<const ExpectedEnum> route_version_enums() { return kRouteVersionEnums; }
std::span<const ExpectedEnum> run_enums() { return kRunEnums; }

// Extra columns and a different column order are accepted; only the expected columns are compared.
// A missing table has no rows and so fails as a missing first column.
VoidResult check_cron_table_columns(Database& db, std::string_view table, std::span<const ExpectedColumn> expected) {
  struct Row {
    std::string name, type;
    bool not_null;
    std::int64_t pk;
  };
  std::vector<Row> rows;
  // table_info: cid, name, type, notnull, dflt_value, pk
  auto read = each_pragma_row(db, "table_info", table, [&](sqlite::Statement& s) {
    rows.push_back({s.column_text(1), s.column_text(2), s.column_bool(3), s.column_int64(5)});
  });
  if (!read) return read;

  for (const ExpectedColumn& want : expected) {
    auto row = std::ranges::find(rows, want.name, &Row::name);
    if (row == rows.end()) return fail(cron_schema_error(table, fmt::format("missing {} column", want.name)));
    // NOT NULL must agree in both directions, so a column stricter than expected is refused too.
    if (!iequals_ascii(row->type, want.type) || row->not_null != want.not_null ||
        row->pk != want.primary_key_position) {
      return fail(cron_schema_error(table, fmt::format("{} column has an incompatible definition", want.name)));
    }
  }
  return {};
}

// The list also contains the indexes SQLite creates itself for UNIQUE and PRIMARY KEY constraints.
// The unique index check relies on this: a UNIQUE in the table definition counts as well as a
// separate index.
Result<std::vector<IndexListEntry>> list_table_indexes(Database& db, std::string_view table) {
  std::vector<IndexListEntry> out;
  // index_list: seq, name, unique, origin, partial
  auto read = each_pragma_row(db, "index_list", table, [&](sqlite::Statement& s) {
    out.push_back({s.column_text(1), s.column_bool(2), s.column_bool(4)});
  });
  if (!read) return fail(read.error());
  return out;
}

VoidResult check_cron_table_unique_index(Database& db, std::string_view table,
                                         std::span<const std::string_view> columns) {
  auto indexes = list_table_indexes(db, table);
  if (!indexes) return fail(indexes.error());
  for (const IndexListEntry& index : *indexes) {
    // A partial index enforces uniqueness only for the rows its WHERE clause covers, so it is no
    // substitute.
    if (!index.unique || index.partial) continue;
    std::vector<std::string> names;
    // index_info: seqno, cid, name (NULL for an expression)
    auto read = each_pragma_row(db, "index_info", index.name, [&](sqlite::Statement& s) {
      if (auto name = s.column_optional_text(2)) names.push_back(std::move(*name));
    });
    if (!read) return read;
    // The columns must be the same, with no more of them: a unique index on job_id and
    // created_at_ms would still allow a job_id twice.
    if (std::ranges::equal(names, columns)) return {};
  }
  std::string joined;
  for (std::string_view c : columns) joined += (joined.empty() ? "" : ", ") + std::string(c);
  return fail(cron_schema_error(table, fmt::format("missing unique index on {}", joined)));
}

VoidResult check_cron_table_indexes(Database& db, std::string_view table, std::string_view index,
                                    std::span<const ExpectedIndexColumn> expected) {
  auto indexes = list_table_indexes(db, table);
  if (!indexes) return fail(indexes.error());
  auto found = std::ranges::find(*indexes, index, &IndexListEntry::name);
  if (found == indexes->end()) return fail(cron_schema_error(table, fmt::format("missing {} index", index)));
  // A unique index of this name would refuse rows that the tables may hold, such as two runs of a
  // job with the same effective time; a partial one would not cover every row.
  if (found->unique || found->partial) {
    return fail(cron_schema_error(table, fmt::format("{} must be non-unique and non-partial", index)));
  }

  struct KeyColumn {
    std::optional<std::string> name;
    bool descending;
  };
  std::vector<KeyColumn> keys;
  // index_xinfo: seqno, cid, name, desc, coll, key
  auto read = each_pragma_row(db, "index_xinfo", index, [&](sqlite::Statement& s) {
    // index_xinfo also lists the columns SQLite appends to reach the table row, with key 0.
    // Without this filter an index on job_id and effective_run_at_ms would give three entries
    // instead of two and never match.
    if (s.column_bool(5)) keys.push_back({s.column_optional_text(2), s.column_bool(3)});
  });
  if (!read) return read;

  bool same = keys.size() == expected.size();
  // The size comparison comes first because `expected` is indexed with the same i. In the loop, a
  // key column without a name is an expression and ends the comparison before the name is
  // dereferenced.
  for (std::size_t i = 0; same && i < keys.size(); ++i) {
    same = keys[i].name && *keys[i].name == expected[i].name && keys[i].descending == expected[i].descending;
  }
  if (!same) return fail(cron_schema_error(table, fmt::format("{} has incompatible columns", index)));
  return {};
}

VoidResult check_cron_table_foreign_keys(Database& db, std::string_view table) {
  bool found = false;
  // foreign_key_list: id, seq, table, from, to, on_update, on_delete, match
  auto read = each_pragma_row(db, "foreign_key_list", table, [&](sqlite::Statement& s) {
    // One matching key is enough, and `found ||` keeps it through later rows. Other foreign keys
    // and the ON UPDATE action are not looked at.
    found = found || (s.column_text(2) == kCronOutputJobs && s.column_text(3) == "conversation_id" &&
                      s.column_text(4) == "conversation_id" && iequals_ascii(s.column_text(6), "CASCADE"));
  });
  if (!read) return read;
  if (!found) return fail(cron_schema_error(table, "missing cascading foreign key for conversation_id"));
  return {};
}

namespace {

using sql::TokenKind;
using sql::Tokens;

// Drops parentheses that enclose the whole expression, as often as they do.
Tokens without_enclosing_parens(Tokens expr) {
  // The first parenthesis must close at the last token. "((x))" loses both pairs, but "(a) OR (b)"
  // stays whole, because its first parenthesis closes early and stripping the ends would leave
  // unbalanced tokens.
  while (expr.size() >= 2 && expr.front().kind == TokenKind::Open &&
         sql::matching_close(expr, 0, expr.size()) == expr.size() - 1) {
    expr = Tokens(expr.begin() + 1, expr.end() - 1);
  }
  return expr;
}

// "column IN ('a', 'b', …)" with every literal once: the column word and the literals.
std::optional<std::pair<std::string, std::vector<std::string>>> canonical_enum_check(const Tokens& expr) {
  // The size test protects the three accesses that follow it.
  if (expr.size() < 3 || expr[0].kind != TokenKind::Word || !sql::is_keyword(expr[1], "in") ||
      expr[2].kind != TokenKind::Open) {
    return std::nullopt;
  }
  std::vector<std::string> literals;
  std::size_t i = 3;
  // Takes a literal, then a comma or the end. For status IN ('pending', 'active') there are seven
  // tokens: literals at 3 and 5, the comma at 4 and the closing parenthesis at 6. An empty list or
  // a trailing comma fails because no string follows.
  for (;;) {
    if (i >= expr.size() || expr[i].kind != TokenKind::String) return std::nullopt;
    literals.push_back(expr[i].text);
    if (++i >= expr.size()) return std::nullopt;
    if (expr[i].kind == TokenKind::Comma) {
      ++i;
      continue;
    }
    // The closing parenthesis must be the last token; anything after it, such as an OR with
    // another condition, could widen the allowed values.
    if (expr[i].kind == TokenKind::Close && i == expr.size() - 1) break;
    return std::nullopt;
  }
  if (std::set<std::string>(literals.begin(), literals.end()).size() != literals.size()) return std::nullopt;
  return std::pair{expr[0].text, std::move(literals)};
}

// Only Word tokens count, so a string literal with the column's name as its text is not a mention.
bool mentions(const Tokens& expr, std::string_view column) {
  return std::ranges::any_of(expr, [&](const sql::Token& t) { return t.kind == TokenKind::Word && t.text == column; });
}

VoidResult check_enum_column(std::string_view table, const sql::TableBody& body, const ExpectedEnum& want) {
  auto definition_error = [&](std::string_view reason) {
    return fail(CoreError::internal(fmt::format("cannot parse {}.{} definition: {}", table, want.column, reason)));
  };
  auto def = std::ranges::find_if(body.definitions, [&](const Tokens& d) {
    return !d.empty() && d.front().kind == TokenKind::Word && d.front().text == want.column;
  });
  if (def == body.definitions.end()) return definition_error(fmt::format("missing {} column definition", want.column));
  auto collation = sql::column_collation(*def);
  if (!collation) return definition_error(collation.error());
  // No COLLATE clause is fine, since BINARY is the default. Under NOCASE the CHECK would also let
  // 'ACTIVE' through, and the allowed values would be more than the listed literals.
  if (*collation && **collation != "binary") {
    return fail(cron_schema_error(table, fmt::format("{} must use the default BINARY collation", want.column)));
  }

  const Tokens* only = nullptr;
  std::size_t count = 0;
  for (const Tokens& check : body.checks) {
    // `only` ends up at the last match and is used only when the count is exactly 1. A constraint
    // that ties status to mode therefore counts for both columns and makes the check fail if each
    // also has its own.
    if (mentions(check, want.column)) only = &check, ++count;
  }
  if (count != 1) {
    return fail(cron_schema_error(
        table, fmt::format("{} must have exactly one standalone enum CHECK constraint", want.column)));
  }
  auto canonical = canonical_enum_check(without_enclosing_parens(*only));
  if (!canonical) {
    return fail(cron_schema_error(table, fmt::format("{} has a non-canonical CHECK constraint", want.column)));
  }
  const auto& [column, literals] = *canonical;
  // Compared as sets, so IN ('active', 'pending') passes as well, while a missing or an additional
  // value is refused.
  const std::set<std::string> have(literals.begin(), literals.end());
  std::set<std::string> expected;
  for (std::string_view v : want.values) expected.emplace(v);
  if (column != want.column || have != expected) {
    return fail(cron_schema_error(table, fmt::format("{} CHECK constraint has an incompatible enum domain", want.column)));
  }
  return {};
}

}  // namespace

// The text must be parseable as a whole before the columns are looked at, even if `enums` is
// empty.
VoidResult check_create_table_text(std::string_view table, std::string_view create_sql,
                                   std::span<const ExpectedEnum> enums) {
  auto schema_error = [&](std::string_view reason) {
    return fail(CoreError::internal(fmt::format("cannot parse {} schema: {}", table, reason)));
  };
  auto tokens = sql::tokenize(create_sql);
  if (!tokens) return schema_error(tokens.error());
  auto body = sql::parse_table_body(*tokens);
  if (!body) return schema_error(body.error());
  for (const ExpectedEnum& want : enums) {
    if (auto r = check_enum_column(table, *body, want); !r) return r;
  }
  return {};
}

VoidResult parse_create_table_sql(Database& db, std::string_view table, std::span<const ExpectedEnum> enums) {
  auto stmt = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, table); !r) return r;
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // A table that does not exist yields an empty text here. check_cron_output_schema checks the
  // columns of the same table earlier, so it reports an absent table there.
  const std::string text = *row ? stmt->column_text(0) : std::string();
  return check_create_table_text(table, text, enums);
}

VoidResult check_cron_output_schema(Database& db) {
  using Step = std::function<VoidResult()>;
  // The steps are callables so that each query runs only when its turn comes. A table's columns
  // are checked before its indexes, keys and text, which makes a missing table show up as a
  // missing column and not as a less clear later error.
  const Step steps[] = {
      [&] { return check_cron_table_columns(db, kCronOutputJobs, kJobColumns); },
      [&] { return check_cron_table_unique_index(db, kCronOutputJobs, kJobIdColumn); },
      [&] { return check_cron_table_indexes(db, kCronOutputJobs, kCronOutputJobsActiveIndex, kJobsActiveIndex); },
      [&] { return check_cron_table_columns(db, kCronOutputRouteVersions, kRouteVersionColumns); },
      [&] { return check_cron_table_foreign_keys(db, kCronOutputRouteVersions); },
      [&] {
        return check_cron_table_indexes(db, kCronOutputRouteVersions, kCronOutputRoutesEffectiveIndex,
                                        kRoutesEffectiveIndex);
      },
      [&] { return check_cron_table_columns(db, kCronOutputRuns, kRunColumns); },
      [&] { return check_cron_table_indexes(db, kCronOutputRuns, kCronOutputRunsJobTimeIndex, kRunsJobTimeIndex); },
      [&] { return check_cron_table_columns(db, kCronOutputSyncState, kSyncStateColumns); },
      [&] { return check_cron_table_foreign_keys(db, kCronOutputSyncState); },
      [&] { return parse_create_table_sql(db, kCronOutputRouteVersions, kRouteVersionEnums); },
      [&] { return parse_create_table_sql(db, kCronOutputRuns, kRunEnums); },
  };
  for (const Step& step : steps) {
    if (auto r = step(); !r) return r;
  }
  return {};
}

// The check runs in the same transaction, so it sees the tables just created. If it fails, nothing
// is undone here: the error goes back to the owner of the transaction.
VoidResult ensure_cron_output_schema(sqlite::Transaction& tx) {
  if (auto r = tx.db().exec(kCronOutputSchemaSql); !r) return r;
  return check_cron_output_schema(tx.db());
}

}  // namespace vel::conversation
