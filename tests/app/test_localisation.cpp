/*
 * Tests the translation layer: language codes resolved to catalogues under a locale root, the
 * platform default taken from environment variables, line-ending conversion, refusal of catalogues
 * that lack a UTF-8 declaration or are malformed, and lookups from threads while the language
 * changes. The fixture resets the process-wide translation state before and after each test and
 * points it at the build folder's locale root, so a language chosen, a handler set or a refusal in
 * one test does not carry into the next. compile runs msgfmt to produce real catalogue bytes that
 * the refusal tests then store or corrupt.
 */
#include "MoCatalogue.h"
#include "TempFolder.h"
#include "Translation.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace brivelo;
using brivelo::test::TempFolder;

namespace {

class Localisation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first because the translation state is shared by the whole process and may still
    // hold the previous test's language.
    l10n::Reset();
    l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));
    // Drops any refusal handler a previous test installed, since that handler captured locals that
    // no longer exist.
    l10n::SetRefusedCatalogueHandler(nullptr);
  }
  void TearDown() override { l10n::Reset(); }
};

// Builds a catalogue with msgfmt from .po text.
QByteArray compile(const TempFolder& folder, const QByteArray& po) {
  folder.write(QStringLiteral("x.po"), po);
  QProcess p;
  p.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), folder.file(QStringLiteral("x.mo")), folder.file(QStringLiteral("x.po"))});
  // If msgfmt fails no x.mo is written, which is why callers assert that the result is non-empty
  // before using it.
  p.waitForFinished(30000);
  return folder.read(QStringLiteral("x.mo"));
}

}  // namespace

TEST_F(Localisation, CodesFindTheirCatalogue) {
  // Case and order of the code's parts vary ("DE_de", "de_DE", "de"); a language with no
  // catalogue, and a code shaped like a relative path such as "../de", both fall back to the
  // English source text.
  const struct { const char* code; const char* expected; } rows[] = {
      {"DE_de", "Bestätigung"}, {"de_DE", "Bestätigung"}, {"de", "Bestätigung"}, {"FR_fr", "Confirmation"},
      {"fr_CA", "Confirmation"}, {"EN_en", "Confirmation"}, {"it_IT", "Confirmation"}, {"../de", "Confirmation"},
  };
  for (const auto& r : rows) {
    l10n::SelectLanguage(QString::fromUtf8(r.code));
    EXPECT_EQ(_("Confirmation"), QString::fromUtf8(r.expected)) << r.code;
  }
  l10n::SelectLanguage(QStringLiteral("DE_de"));
  EXPECT_EQ(_("Error"), QStringLiteral("Fehler"));
  // A key the catalogue does not hold comes back unchanged, as "idle" does in German here.
  EXPECT_EQ(_("idle"), QStringLiteral("idle"));
  EXPECT_EQ(_("%s profile(s) actif"), QStringLiteral("%s Profile aktiv"));
  EXPECT_EQ(_("not a catalogue key"), QStringLiteral("not a catalogue key"));
  // The about disclaimer stays English in German; its heading does not.
  EXPECT_EQ(_("without any express or implied warranty."), QStringLiteral("without any express or implied warranty."));
  EXPECT_EQ(_("External components used :"), QStringLiteral("Verwendete externe Komponenten :"));
  l10n::SelectLanguage(QStringLiteral("FR_fr"));
  EXPECT_EQ(_("External components used :"), QStringLiteral("Composants tiers utilisés :"));
  EXPECT_EQ(_("YES"), QStringLiteral("OUI"));
}

TEST_F(Localisation, PlatformDefaultComesFromLangUpToItsFullStop) {
  const QByteArray saved = qgetenv("LANG");
  // "fr_FR.UTF-8" cut at its full stop gives "fr_FR".
  qputenv("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(l10n::PlatformDefaultLanguage(), QStringLiteral("fr_FR"));
  // An empty code means no language is chosen, so the platform default from the environment is
  // used.
  l10n::SelectLanguage(QString());
  EXPECT_EQ(l10n::CurrentLanguage(), QStringLiteral("fr_FR"));
  EXPECT_EQ(_("Error"), QStringLiteral("Erreur"));
  qunsetenv("LANG");
  // With LANG unset only the shape of the result is checked: a code with an underscore.
  EXPECT_TRUE(l10n::PlatformDefaultLanguage().contains(QLatin1Char('_')));
  qputenv("LANG", saved);
}

// With no language chosen, the environment decides as it does for gettext: LANGUAGE,
// then LC_ALL, LC_MESSAGES and LANG, the first that is set; LANGUAGE is a list, and the C
// locale turns it off. An empty cell leaves the variable unset.
TEST_F(Localisation, PlatformDefaultFollowsTheVariablesInGettextsOrder) {
  // The order here matches the four value columns in each row below.
  const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  QByteArray saved[4];
  for (int i = 0; i < 4; ++i) saved[i] = qgetenv(names[i]);
  // Traced: row 2 takes LC_ALL's de_DE before LANG's C.UTF-8; "it:fr:de" skips it, which has no
  // catalogue, and stops at fr; "::de" skips the empty entries; LC_ALL=C makes LANGUAGE's de give
  // way to "C", while LC_ALL=C.UTF-8 in the last row still lets LANGUAGE's fr decide.
  const struct { const char* values[4]; const char* code; const char* error; } rows[] = {
      {{"", "", "", "fr_FR.UTF-8"}, "fr_FR", "Erreur"},
      {{"", "de_DE.UTF-8", "", "C.UTF-8"}, "de_DE", "Fehler"},
      {{"", "", "de_DE.UTF-8", "fr_FR.UTF-8"}, "de_DE", "Fehler"},
      {{"", "fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"}, "fr_FR", "Erreur"},
      {{"", "it_IT.UTF-8", "", "de_DE.UTF-8"}, "it_IT", "Error"},
      {{"de", "", "", "fr_FR.UTF-8"}, "de", "Fehler"},
      {{"de_DE:fr", "fr_FR.UTF-8", "", ""}, "de_DE", "Fehler"},
      {{"it:fr:de", "", "", "en_US.UTF-8"}, "fr", "Erreur"},
      {{"::de", "", "en_US.UTF-8", ""}, "de", "Fehler"},
      {{"it", "", "", "de_DE.UTF-8"}, "it", "Error"},
      {{"de", "C", "", "fr_FR.UTF-8"}, "C", "Error"},
      {{"de", "", "", "POSIX"}, "POSIX", "Error"},
      {{"fr", "C.UTF-8", "", ""}, "fr", "Erreur"},
  };
  for (const auto& r : rows) {
    std::string trace;
    for (int i = 0; i < 4; ++i) {
      trace += std::string(names[i]) + "=" + r.values[i] + " ";
      // An empty cell unsets the variable, so a value from the outer environment cannot decide a
      // row.
      if (*r.values[i]) qputenv(names[i], r.values[i]);
      else qunsetenv(names[i]);
    }
    // The trace names all four values, so a failing expectation shows which row it came from.
    SCOPED_TRACE(trace);
    EXPECT_EQ(l10n::PlatformDefaultLanguage(), QString::fromLatin1(r.code));
    l10n::SelectLanguage(QString());
    EXPECT_EQ(_("Error"), QString::fromLatin1(r.error));
  }
  // A null saved value means the variable was unset before the test, so it is unset again rather
  // than set to empty.
  for (int i = 0; i < 4; ++i) {
    if (saved[i].isNull()) qunsetenv(names[i]);
    else qputenv(names[i], saved[i]);
  }
}

TEST_F(Localisation, LineBreaksAreCrLfOnScreen) {
  l10n::SelectLanguage(QStringLiteral("DE_de"));
  const QString t = _("Would you like to stop all activity immediately\r\nand stop the application ?");
  EXPECT_EQ(t, QStringLiteral("Wollen Sie alle Tasks sofort unterbrechen\r\nund das Programm beenden ?"));
  l10n::SelectLanguage(QStringLiteral("EN_en"));
  // A lone "\n" becomes "\r\n" and an existing "\r\n" is not doubled: "a\nb\r\nc" gives
  // "a\r\nb\r\nc".
  EXPECT_EQ(_("a\nb\r\nc"), QStringLiteral("a\r\nb\r\nc"));
}

TEST_F(Localisation, CatalogueWithoutUtf8DeclarationIsRefused) {
  TempFolder folder;
  const QByteArray mo = compile(folder, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                                        "msgid \"Error\"\nmsgstr \"Errore\"\n");
  ASSERT_FALSE(mo.isEmpty());
  // Stored under upper-case folder and file names, yet the lookup still finds it, as the refused
  // file name ending in DEFAULT.MO below shows.
  folder.write(QStringLiteral("locale/IT/lc_messages/DEFAULT.MO"), mo);
  l10n::SetLocaleRoot(folder.path());
  QStringList refused;
  // Each refusal appends two entries, the code and then the file, so one refusal makes a list of
  // size 2.
  l10n::SetRefusedCatalogueHandler([&](const QString& code, const QString& file) { refused << code << file; });
  l10n::SelectLanguage(QStringLiteral("it_IT"));
  EXPECT_EQ(_("Error"), QStringLiteral("Error"));
  ASSERT_EQ(refused.size(), 2);
  EXPECT_EQ(refused[0], QStringLiteral("it_IT"));
  EXPECT_TRUE(refused[1].endsWith(QStringLiteral("DEFAULT.MO")));
  // Translations stay off from then on.
  l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));
  // Even the real German catalogue at the build's root now gives English, and the list staying at
  // 2 shows that no second refusal was reported.
  l10n::SelectLanguage(QStringLiteral("DE_de"));
  EXPECT_EQ(_("Error"), QStringLiteral("Error"));
  EXPECT_EQ(refused.size(), 2);
}

TEST_F(Localisation, MalformedCataloguesAreRefusedWithoutReadingPastTheEnd) {
  TempFolder folder;
  const QByteArray good = compile(folder, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                          "msgid \"Error\"\nmsgstr \"Fehler\"\n");
  ASSERT_TRUE(MoCatalogue::parse(good));
  EXPECT_EQ(*MoCatalogue::parse(good)->lookup("Error"), QByteArray("Fehler"));
  // Overwrites 4 bytes at the given offset in native byte order; offsets 0, 4, 8 and 12 are the
  // magic number, revision, string count and originals-table offset of the catalogue header.
  auto withWord = [&](int offset, quint32 value) {
    QByteArray b = good;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  const struct { const char* name; QByteArray bytes; } rows[] = {
      {"empty", QByteArray()},
      {"truncated header", good.left(20)},
      {"truncated strings", good.left(good.size() - 10)},
      {"wrong magic", withWord(0, 0x12345678)},
      {"revision 1", withWord(4, 0x00010000)},
      {"huge count", withWord(8, 0x7fffffff)},
      {"table past the end", withWord(12, 0xfffffff0)},
      {"string offset past the end", withWord(28 + 4, 0x0fffffff)},
  };
  // Each corrupted catalogue must parse to nothing rather than to a catalogue that reads beyond
  // its bytes.
  for (const auto& r : rows) EXPECT_FALSE(MoCatalogue::parse(r.bytes)) << r.name;
}

TEST_F(Localisation, LookupsFromThreadsWhileTheLanguageSwitches) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Three readers translate the same key without pause for as long as the main thread keeps
  // switching languages.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        const QString s = _("Error");
        // Any result other than one of the three whole translations, such as a torn or empty
        // string, counts as a failure.
        if (s != QLatin1String("Error") && s != QLatin1String("Fehler") && s != QLatin1String("Erreur")) ++wrong;
      }
    });
  const QString codes[] = {QStringLiteral("DE_de"), QStringLiteral("FR_fr"), QStringLiteral("EN_en")};
  for (int i = 0; i < 3000; ++i) {
    l10n::SelectLanguage(codes[i % 3]);
    // Every 100th switch, 30 times over the 3000, the catalogues are reopened while the readers
    // are still running.
    if (i % 100 == 0) l10n::SetLocaleRoot(QStringLiteral(BRIVELO_BIN_DIR));  // forces catalogues to reopen
  }
  // The readers are stopped only after every switch is done and are joined before wrong is read,
  // so every count made is included.
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
