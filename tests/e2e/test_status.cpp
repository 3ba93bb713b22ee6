// `brivelo status` reads the record of runs: one line per profile, or the same as JSON.
#include "ProgramUnderTest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Builds a profile whose servers this test never contacts: the run records are written straight
// into the database, so only the name and the active flag shape what status prints.
Profile named(const QString& name, int active) {
  Profile p;
  p.accountName = name;
  p.accountActive = active;
  p.accountCheckInterval = 5;
  p.pop3Host = p.imap4Host = QStringLiteral("mail.example.org");
  p.pop3Port = 995;
  p.imap4Port = 993;
  p.pop3Login = p.imap4Login = QStringLiteral("anna");
  p.imap4DestFolder = QStringLiteral("INBOX");
  p.pop3Security = p.imap4Security = 2;
  return p;
}

}  // namespace

// Run records are added directly to the database, so the expected figures below follow from them
// alone, with no run of the program's tasks.
TEST(Status, TellsEachProfilesLastCheckResultAndMailMovedToday) {
  ProgramUnderTest program;
  const QList<qint32> ids = program.createProfiles(
      {named(QStringLiteral("Works"), 1), named(QStringLiteral("Fails"), 1), named(QStringLiteral("Never"), 0)},
      {{"a", "b"}, {"a", "b"}, {"a", "b"}});
  ASSERT_EQ(ids.size(), 3);
  // Read once, so the expected lastCheck below and the records' end times come from the same
  // instant.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Noon of the day before is always earlier than today's local midnight, so the 100 messages of
  // that run must not count towards movedToday.
  const qint64 yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)).toMSecsSinceEpoch();
  // Each record lasts one second and ends at `ended`; code 0 with an empty detail is what the
  // Works expectations treat as a success.
  auto run = [](qint32 id, qint64 ended, int moved, int code, const QString& detail) {
    RunRecord r;
    r.accountId = id;
    r.startedMs = ended - 1000;
    r.endedMs = ended;
    r.moved = moved;
    r.errorCode = code;
    r.detail = detail;
    return r;
  };
  const QString refused = QStringLiteral("POP3 Error : Connection: login refused: [AUTH] Authentication failed.");
  // Works: 100 yesterday, then 5 and 7 today, so movedToday is 5 + 7 = 12 and movedLastRun is 7,
  // from the latest run. Fails: 2 moved, then a refused login moving 0, so movedToday is 2 and
  // lastResult is the refusal's detail. Never has no record at all.
  program.addRunRecords({run(ids[0], yesterday, 100, 0, {}), run(ids[0], now - 1500, 5, 0, {}),
                         run(ids[0], now - 1000, 7, 0, {}), run(ids[1], now - 2000, 2, 0, {}),
                         run(ids[1], now - 1000, 0, 7, refused)});

  const auto json = program.run({QStringLiteral("status"), QStringLiteral("--json")});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(array.size(), 3) << json.out.toStdString();
  QMap<QString, QJsonObject> byName;
  // Keyed by name, because the test does not rely on the order of the array.
  for (const QJsonValue& v : array) byName[v.toObject().value(QStringLiteral("name")).toString()] = v.toObject();
  const QJsonObject works = byName.value(QStringLiteral("Works"));
  EXPECT_EQ(works.value(QStringLiteral("lastResult")).toString(), QStringLiteral("ok"));
  EXPECT_EQ(works.value(QStringLiteral("movedLastRun")).toInt(), 7);
  EXPECT_EQ(works.value(QStringLiteral("movedToday")).toInt(), 12);
  EXPECT_TRUE(works.value(QStringLiteral("enabled")).toBool());
  const QDateTime lastCheck =
      QDateTime::fromString(works.value(QStringLiteral("lastCheck")).toString(), Qt::ISODate);
  ASSERT_TRUE(lastCheck.isValid()) << json.out.toStdString();
  // Compared in whole seconds, so a timestamp written without milliseconds still matches.
  EXPECT_EQ(lastCheck.toMSecsSinceEpoch() / 1000, (now - 1000) / 1000);
  const QJsonObject fails = byName.value(QStringLiteral("Fails"));
  EXPECT_EQ(fails.value(QStringLiteral("lastResult")).toString(), refused);
  EXPECT_EQ(fails.value(QStringLiteral("movedToday")).toInt(), 2);
  const QJsonObject never = byName.value(QStringLiteral("Never"));
  // QJsonObject::value gives an undefined value for a missing key, and isNull is false for that,
  // so these pass only if the keys are present and set to null.
  EXPECT_TRUE(never.value(QStringLiteral("lastCheck")).isNull());
  EXPECT_TRUE(never.value(QStringLiteral("lastResult")).isNull());
  EXPECT_FALSE(never.value(QStringLiteral("enabled")).toBool());

  const auto text = program.run({QStringLiteral("status")});
  ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
  // SkipEmptyParts drops the empty piece after the final newline, leaving exactly one line per
  // profile.
  const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("Works\tenabled\t"))) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("\tOK\t12 moved today"))) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("\t") + refused + QStringLiteral("\t2 moved today"))) << text.out.toStdString();
  // A profile with no record shows "never" as its last check and an empty result column between
  // its two tabs.
  EXPECT_TRUE(text.out.contains(QStringLiteral("Never\tdisabled\tnever\t\t0 moved today"))) << text.out.toStdString();
}
