/*
 * Builds and runs a stored-procedure call. The procedure name and the declared parameters
 * determine a SELECT text that is prepared once into an FbStatement and reused until the name or
 * the parameter list changes, which resets it. Input values are stored per parameter, found by
 * case-insensitive name with a type check, and passed in declaration order. open() keeps only the
 * first result row, which fieldInt and fieldIntOrNull read by column name until close() or the
 * next open().
 */
#include "FbStoredProc.h"

#include "FbStatement.h"

namespace brivelo::fb {

FbStoredProc::FbStoredProc(FbConnection& connection) : connection_(connection) {}

FbStoredProc::~FbStoredProc() = default;

void FbStoredProc::setProcedureName(const QByteArray& name) {
  close();
  name_ = name;
  // The statement is dropped because its SQL text depends on the name; the next open() builds it
  // again.
  statement_.reset();
}

void FbStoredProc::clearParams() {
  close();
  params_.clear();
  statement_.reset();
}

void FbStoredProc::addParam(const QString& name, ParamType type, ParamDirection direction) {
  params_.append(Param{name, type, direction, QVariant()});
  // A new parameter changes the placeholder list, so the prepared statement is dropped as well.
  statement_.reset();
}

// Only Input parameters are matched, and the first match wins, so a later parameter with the same
// name in another case is never reached.
FbStoredProc::Param& FbStoredProc::input(const QString& name) {
  for (Param& p : params_)
    if (p.direction == ParamDirection::Input && p.name.compare(name, Qt::CaseInsensitive) == 0) return p;
  throw DbError(QStringLiteral("%1 has no parameter %2").arg(QString::fromLatin1(name_), name));
}

void FbStoredProc::setInt(const QString& name, qint64 value) {
  Param& p = input(name);
  if (p.type != ParamType::Integer) throw DbError(QStringLiteral("Parameter %1 is not an integer").arg(name));
  p.value = value;
}

void FbStoredProc::setString(const QString& name, const QByteArray& value) {
  Param& p = input(name);
  if (p.type != ParamType::String) throw DbError(QStringLiteral("Parameter %1 is not a string").arg(name));
  p.value = value;
}

// No type check here: an invalid QVariant stands for NULL whatever the parameter's type.
void FbStoredProc::setNull(const QString& name) { input(name).value = QVariant(); }

void FbStoredProc::open(FbTransaction& transaction) {
  close();
  if (!statement_) {
    // The name is ours, never the user's; still, only a plain identifier is accepted.
    for (char c : name_)
      if (!(c == '_' || c == '$' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
        throw DbError(QStringLiteral("Invalid procedure name"));
    // Example: name GETID with inputs A and B and an output R gives "SELECT * FROM GETID(?, ?)";
    // with no inputs the parentheses are left out.
    QByteArray sql = "SELECT * FROM " + name_;
    int inputs = 0;
    for (const Param& p : params_)
      if (p.direction == ParamDirection::Input) sql += (inputs++ ? ", ?" : "(?");
    if (inputs) sql += ")";
    statement_ = std::make_unique<FbStatement>(connection_, sql);
  }
  QVariantList values;
  for (const Param& p : params_)
    if (p.direction == ParamDirection::Input) values << p.value;
  // Only one row is fetched, so any further rows of the procedure are never read.
  const QList<Row> rows = statement_->select(transaction, values, 1);
  open_ = true;
  hasRow_ = !rows.isEmpty();
  row_ = hasRow_ ? rows.first() : Row();
}

void FbStoredProc::close() {
  open_ = false;
  hasRow_ = false;
  row_ = Row();
}

std::optional<qint64> FbStoredProc::fieldIntOrNull(const QString& name) const {
  if (!hasRow_) throw DbError(QStringLiteral("%1 returned no row").arg(QString::fromLatin1(name_)));
  const int i = row_.indexOf(name);
  if (i < 0) throw DbError(QStringLiteral("%1 returned no %2").arg(QString::fromLatin1(name_), name));
  // A missing column still throws through the check above; only a NULL value gives nullopt.
  if (!row_.values[i].isValid()) return std::nullopt;
  return fieldInt(name);
}

qint64 FbStoredProc::fieldInt(const QString& name) const {
  if (!hasRow_) throw DbError(QStringLiteral("%1 returned no row").arg(QString::fromLatin1(name_)));
  const int i = row_.indexOf(name);
  if (i < 0 || !row_.values[i].isValid())
    throw DbError(QStringLiteral("%1 returned no %2").arg(QString::fromLatin1(name_), name));
  bool ok = false;
  // The ok flag turns a value that does not convert to an integer into a DbError instead of a
  // silent 0.
  const qint64 v = row_.values[i].toLongLong(&ok);
  if (!ok) throw DbError(QStringLiteral("%1 of %2 is not a number").arg(name, QString::fromLatin1(name_)));
  return v;
}

}  // namespace brivelo::fb
