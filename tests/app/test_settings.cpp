/*
 * Checks that LoadSettings and SaveSettings move the Parameters group between AppVars and the
 * user-scope native QSettings store of Tivra/Brivelo. Each case writes raw values with writeRaw,
 * resets AppVars to a fresh TAppVars, then loads and compares fields. The rows show that a
 * language survives only as exactly DE_de, FR_fr or EN_en. They also show RunMinimized is false
 * for "0", "abc" or nothing and true for "1", "2", "-1" or 7, and that Notifications stays on
 * unless stored as "0".
 */
#include "U_global.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace brivelo;

namespace {

// An invalid QVariant leaves that key absent. clear() first drops every key, including
// Notifications, so no case sees an earlier case's values.
void writeRaw(const QVariant& language, const QVariant& runMinimized) {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  s.clear();
  if (language.isValid()) s.setValue(QStringLiteral("Parameters/Language"), language);
  if (runMinimized.isValid()) s.setValue(QStringLiteral("Parameters/RunMinimized"), runMinimized);
  // Writes the values out before the load reads the store.
  s.sync();
}

}  // namespace

TEST(Settings, LoadKeepsOnlyTheThreeCodesAndReadsTheSwitchAsText) {
  const struct { QVariant language, runMinimized; QString expectLanguage; bool expectMinimized; } rows[] = {
      {QVariant(), QVariant(), QString(), false},
      {"DE_de", "1", "DE_de", true},
      {"FR_fr", "0", "FR_fr", false},
      {"EN_en", "2", "EN_en", true},
      {"de_DE", "abc", QString(), false},
      {"DE_DE", "", QString(), false},
      {" DE_de", "-1", QString(), true},
      {"it_IT", 7, QString(), true},
  };
  for (const auto& r : rows) {
    writeRaw(r.language, r.runMinimized);
    // The reset means a field left over from the previous row cannot make an expectation pass by
    // chance.
    AppVars() = TAppVars();
    EXPECT_TRUE(LoadSettings());
    EXPECT_EQ(AppVars().Language, r.expectLanguage) << r.language.toString().toStdString();
    EXPECT_EQ(AppVars().RunMinimized, r.expectMinimized) << r.runMinimized.toString().toStdString();
  }
}

TEST(Settings, SaveWritesTextValues) {
  writeRaw(QVariant(), QVariant());
  // "de_DE" is not one of the three accepted codes, so it is saved as given but reads back as
  // empty.
  AppVars().Language = QStringLiteral("de_DE");
  AppVars().RunMinimized = true;
  EXPECT_TRUE(SaveSettings());
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"));
  EXPECT_EQ(s.value(QStringLiteral("Parameters/Language")).toString(), QStringLiteral("de_DE"));
  // A true switch is stored as the text "1".
  EXPECT_EQ(s.value(QStringLiteral("Parameters/RunMinimized")).toString(), QStringLiteral("1"));
  // A platform code saved this way counts as no choice at the next start.
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(AppVars().Language, QString());
  EXPECT_TRUE(AppVars().RunMinimized);
}

TEST(Settings, NotificationsStayOnUnlessTurnedOff) {
  const struct { QVariant stored; bool expect; } rows[] = {
      {QVariant(), true}, {"1", true}, {"0", false}, {"", true}, {"no", true},
  };
  for (const auto& r : rows) {
    writeRaw(QVariant(), QVariant());
    // The temporary QSettings is destroyed at the end of the statement, after writeRaw has already
    // cleared the store.
    if (r.stored.isValid())
      QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivra"), QStringLiteral("Brivelo"))
          .setValue(QStringLiteral("Parameters/Notifications"), r.stored);
    AppVars() = TAppVars();
    EXPECT_TRUE(LoadSettings());
    EXPECT_EQ(AppVars().Notifications, r.expect) << r.stored.toString().toStdString();
  }
  // Round trip: a saved false must come back false, not the default true.
  AppVars().Notifications = false;
  EXPECT_TRUE(SaveSettings());
  AppVars() = TAppVars();
  EXPECT_TRUE(LoadSettings());
  EXPECT_FALSE(AppVars().Notifications);
}
