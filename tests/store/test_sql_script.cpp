/*
 * Checks that splitSqlScript cuts a script only where GO stands as a token of its own, in any
 * letter case. GO inside words, string literals with doubled quotes, quoted names and both comment
 * styles is ignored. Pieces come back trimmed, and semicolons stay inside them. Pieces that hold
 * only whitespace or comments are dropped, as is an unterminated comment at the end.
 */
#include "SqlScript.h"

#include <gtest/gtest.h>

using brivelo::fb::splitSqlScript;

TEST(SqlScript, SplitsOnGoAsATokenOfItsOwn) {
  const struct { const char* name; QByteArray script; QList<QByteArray> statements; } rows[] = {
      {"plain", "CREATE TABLE A (X INTEGER)\nGO\nCREATE TABLE B (Y INTEGER)\nGO\n",
       {"CREATE TABLE A (X INTEGER)", "CREATE TABLE B (Y INTEGER)"}},
      {"any case", "SELECT 1 FROM X go SELECT 2 FROM Y Go SELECT 3 FROM Z", {"SELECT 1 FROM X", "SELECT 2 FROM Y", "SELECT 3 FROM Z"}},
      {"inside words", "CREATE TABLE GOODS (CATEGORY INTEGER, GO_ON INTEGER, ERGO INTEGER)",
       {"CREATE TABLE GOODS (CATEGORY INTEGER, GO_ON INTEGER, ERGO INTEGER)"}},
      {"in a string", "INSERT INTO T VALUES ('go ''GO'' go')\nGO", {"INSERT INTO T VALUES ('go ''GO'' go')"}},
      {"in a quoted name", "CREATE TABLE \"GO\" (X INTEGER) GO", {"CREATE TABLE \"GO\" (X INTEGER)"}},
      {"in comments", "/* GO */ SELECT 1 -- GO\nFROM X\nGO", {"/* GO */ SELECT 1 -- GO\nFROM X"}},
      {"semicolons separate nothing", "CREATE TABLE A (X INTEGER); CREATE TABLE B (Y INTEGER);",
       {"CREATE TABLE A (X INTEGER); CREATE TABLE B (Y INTEGER);"}},
      {"empty pieces dropped", "GO\n  GO /* only a comment */ GO\n-- nothing\nGO", {}},
      {"unterminated comment", "SELECT 1 FROM X GO /* GO", {"SELECT 1 FROM X"}},
  };
  // Every row shares one assertion, so each row's name goes into the failure message to show which
  // case failed.
  for (const auto& r : rows) EXPECT_EQ(splitSqlScript(r.script), r.statements) << r.name;
}
