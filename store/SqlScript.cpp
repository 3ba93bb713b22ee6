/*
 * Splits a schema script into statements at each standalone GO word and runs them one by one
 * through a transaction's Firebird attachment. splitSqlScript scans the bytes once and skips
 * quoted texts, line comments and block comments, so a GO inside them never splits. hasCode drops
 * pieces that hold only blanks and comments. FbScriptRunner::execute sends each statement in SQL
 * dialect V6 and turns an engine exception into a DbError, which ends the loop at the first
 * failing statement.
 */
#include "SqlScript.h"

#include "FbConnection.h"
#include "FbCore.h"
#include "FbTransaction.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace brivelo::fb {

namespace {

// Bytes 0x80 and above count as word characters, so GO joined to a non-ASCII letter forms a longer
// word and does not separate.
bool isWordChar(char c) {
  return c == '_' || c == '$' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool hasCode(const QByteArray& statement) {
  // A piece holding only blanks and comments is no statement.
  for (qsizetype i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == '-' && i + 1 < statement.size() && statement[i + 1] == '-') {
      while (i < statement.size() && statement[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < statement.size() && statement[i + 1] == '*') {
      const qsizetype end = statement.indexOf("*/", i + 2);
      // An unclosed block comment hides the rest, so the piece counts as no statement unless code
      // came before it.
      if (end < 0) return false;
      i = end + 1;
    } else if (!QChar::isSpace(uchar(c))) {
      return true;
    }
  }
  return false;
}

}  // namespace

QList<QByteArray> splitSqlScript(const QByteArray& script) {
  QList<QByteArray> statements;
  qsizetype start = 0;
  const qsizetype n = script.size();
  auto flush = [&](qsizetype end) {
    const QByteArray piece = script.mid(start, end - start);
    // trimmed drops only outer whitespace, so inner comments stay. For example, "a GO GO b" yields
    // "a" and "b", and the blank piece between the two GOs is dropped.
    if (hasCode(piece)) statements << piece.trimmed();
  };
  qsizetype i = 0;
  while (i < n) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      // Quoted text or identifier; a doubled quote stays inside.
      ++i;
      while (i < n) {
        if (script[i] == c) {
          if (i + 1 < n && script[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      // Steps past the closing quote. An unclosed quote runs i past n, so the rest of the script
      // stays in one piece.
      ++i;
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      while (i < n && script[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const qsizetype end = script.indexOf("*/", i + 2);
      // An unclosed block comment ends the scan.
      i = end < 0 ? n : end + 2;
    } else if (isWordChar(c)) {
      qsizetype j = i;
      while (j < n && isWordChar(script[j])) ++j;
      // Only a two-letter word matches, so words such as GOTO or AGO never split.
      if (j - i == 2 && (script[i] == 'G' || script[i] == 'g') && (script[i + 1] == 'O' || script[i + 1] == 'o')) {
        flush(i);
        start = j;
      }
      i = j;
    } else {
      ++i;
    }
  }
  flush(n);
  return statements;
}

void FbScriptRunner::execute(FbTransaction& transaction) {
  using namespace Firebird;
  for (const QByteArray& statement : splitSqlScript(script_)) {
    Status status;
    try {
      transaction.connection().attachment()->execute(status.get(), transaction.handle(), unsigned(statement.size()),
                                                     statement.constData(), SQL_DIALECT_V6, nullptr, nullptr,
                                                     nullptr, nullptr);
    } catch (const FbException&) {
      // Callers see only DbError, never the engine's own exception type.
      rethrowAsDbError();
    }
  }
}

}  // namespace brivelo::fb
