// The Settings page's "Start with the desktop session": the autostart entry written and
// removed on Save, the check box showing what the file system holds, and the entry's Exec
// line valid for any path of the executable.
#include "MessageBoxes.h"
#include "SessionAutostart.h"
#include "TempFolder.h"
#include "TestWait.h"
#include "U_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

using namespace brivelo;
using brivelo::test::TempFolder;

namespace {

// desktop-file-validate's verdict on a desktop entry: empty when it is valid.
QString validatorComplaints(const QString& path) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("desktop-file-validate"), {path});
  if (!p.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not finish");
  const QString out = QString::fromUtf8(p.readAll());
  // Any output with "error" or a nonzero exit returns the whole merged output. A run that fails to
  // start or takes over 30 seconds returns the message above.
  return p.exitCode() == 0 && !out.contains(QLatin1String("error")) ? QString() : out;
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    // Set before the window is built, so the autostart entry lands in the temporary folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("LANG", "en_US.UTF-8");
    test::useCatalogues(QStringLiteral("EN_en"));
    // Records each box as "caption: text" in boxes instead of showing it.
    ui::SetBoxHandler([this](const ui::BoxRequest& r) {
      boxes << r.caption + QStringLiteral(": ") + r.text;
      return false;
    });
    window = std::make_unique<TFrm_Main>(TFrm_Main::Options{0});
  }
  void TearDown() override {
    // The window goes before the handler and the environment are restored, so its teardown still
    // sees the test's settings.
    window.reset();
    ui::SetBoxHandler(nullptr);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  }
  QString entry() const { return config.file(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop")); }
  void saveWith(bool ticked) {
    // Opens the Settings page, sets the box and saves, as a user would.
    window->Action_ProgSettingsExecute();
    window->CheckBox_SettingsAutostart->setChecked(ticked);
    window->Action_ProgSettingsPostExecute();
  }
  bool shownTicked() {
    // Reads the box as the page shows it on opening, then cancels, so nothing is written.
    window->Action_ProgSettingsExecute();
    const bool ticked = window->CheckBox_SettingsAutostart->isChecked();
    window->Action_ProgSettingsCancelExecute();
    return ticked;
  }

  TempFolder config;
  std::unique_ptr<TFrm_Main> window;
  QStringList boxes;

 private:
  QByteArray oldConfig_;
};

}  // namespace

TEST_F(Autostart, SaveWritesAndRemovesTheEntry) {
  // EntryPath follows XDG_CONFIG_HOME, so it must name the file in the temporary folder.
  EXPECT_EQ(autostart::EntryPath(), entry());
  EXPECT_FALSE(shownTicked());
  EXPECT_EQ(window->CheckBox_SettingsAutostart->text(), QStringLiteral("Start with the desktop session"));

  // Ticked, then Cancel: nothing written.
  window->Action_ProgSettingsExecute();
  window->CheckBox_SettingsAutostart->setChecked(true);
  window->Action_ProgSettingsCancelExecute();
  EXPECT_FALSE(QFile::exists(entry()));

  saveWith(true);
  ASSERT_TRUE(QFile::exists(entry()));
  EXPECT_TRUE(validatorComplaints(entry()).isEmpty()) << validatorComplaints(entry()).toStdString();
  const QByteArray text = config.read(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop"));
  // Exec must be exactly the argument that ExecArgument makes from this test binary's path.
  EXPECT_TRUE(text.contains("\nExec=" + autostart::ExecArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"))
      << text.toStdString();
  // Skipped by the session once the program is gone; German and French desktops get their words.
  EXPECT_TRUE(text.contains("\nTryExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n")) << text.toStdString();
  for (const char* key : {"\nName[de]=Brivelo\n", "\nName[fr]=Brivelo\n", "\nComment[de]=Verschiebt E-Mails ",
                          "\nComment[fr]=Déplace le courrier "})
    EXPECT_TRUE(text.contains(key)) << key;
  EXPECT_TRUE(shownTicked());

  saveWith(false);
  EXPECT_FALSE(QFile::exists(entry()));
  EXPECT_FALSE(shownTicked());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(Autostart, TheCheckBoxShowsTheFileSystem) {
  saveWith(true);
  QFile::remove(entry());  // removed by hand
  // The page reads the entry from disk each time it opens.
  EXPECT_FALSE(shownTicked());
  // Switched off by hand in the file itself.
  config.write(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop"),
               "[Desktop Entry]\nType=Application\nName=Brivelo\nExec=brivelo\nHidden = true\n");
  // Hidden with spaces around the equals sign still counts as switched off.
  EXPECT_FALSE(shownTicked());
  config.write(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop"),
               "[Desktop Entry]\nType=Application\nName=Brivelo\nExec=brivelo --by-hand\nHidden=false\n");
  EXPECT_TRUE(shownTicked());
  // Saving without a change leaves an entry edited by hand alone.
  saveWith(true);
  // Saving a ticked box over an existing entry keeps its Exec line.
  EXPECT_TRUE(config.read(QStringLiteral("autostart/" BRIVELO_APP_ID ".desktop")).contains("--by-hand"));
}

TEST_F(Autostart, AnEntryThatCannotBeWrittenIsReported) {
  // A file named autostart takes the folder's place, so writing the entry fails and exactly one
  // error box is expected.
  config.write(QStringLiteral("autostart"), "a file where the folder belongs");
  saveWith(true);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.first().startsWith(
      QStringLiteral("Error: The entry that starts the program with the desktop session could not be saved:\r\n")))
      << boxes.first().toStdString();
  // After the failure the box shows what the file system holds: no entry.
  EXPECT_FALSE(shownTicked());
}

TEST(AutostartExec, AnyPathIsOneValidArgument) {
  TempFolder folder;
  // A space needs quotes and a percent sign doubles. Inside quotes, a double quote, $, a backquote
  // and a backslash each get a backslash, which the file's string escaping doubles again.
  // Non-ASCII letters pass as they are.
  const struct { QString path, exec; } rows[] = {
      {"/usr/bin/brivelo", "/usr/bin/brivelo"},
      {"/opt/my apps/brivelo", "\"/opt/my apps/brivelo\""},
      {"/home/a\"b/brivelo", "\"/home/a\\\\\"b/brivelo\""},
      {"/home/$HOME/`x`/brivelo", "\"/home/\\\\$HOME/\\\\`x\\\\`/brivelo\""},
      {"/home/100%/brivelo", "/home/100%%/brivelo"},
      {"/home/back\\slash/brivelo", "\"/home/back\\\\\\\\slash/brivelo\""},
      {"/home/zoë/brivelo", "/home/zoë/brivelo"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path.toStdString());
    EXPECT_EQ(autostart::ExecArgument(r.path), r.exec);
    // Each Exec line is also checked by desktop-file-validate in a minimal entry.
    folder.write(QStringLiteral("t.desktop"),
                 "[Desktop Entry]\nType=Application\nName=Brivelo\nExec=" + autostart::ExecArgument(r.path).toUtf8() + "\n");
    EXPECT_TRUE(validatorComplaints(folder.file(QStringLiteral("t.desktop"))).isEmpty())
        << validatorComplaints(folder.file(QStringLiteral("t.desktop"))).toStdString();
  }
}
