// Program entry: the command-line answers, the single-instance guard, the splash, the
// main window, the data module, and the message loop.
#include "CommandLine.h"
#include "FbConnection.h"
#include "FbQuery.h"
#include "FbStoredProc.h"
#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SqlScript.h"
#include "QtTranslations.h"
#include "Translation.h"
#include "U_dm.h"
#include "U_doubledem.h"
#include "U_global.h"
#include "U_main.h"
#include "U_splash.h"
#include "UnixSignals.h"
#include "WindowTranslator.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSessionManager>
#include <QThread>

#include <cstdio>

using namespace brivelo;

namespace {

// A refused catalogue may be met on a task's thread; its box belongs on the main one.
void reportRefusedCatalogue(const QString& code, const QString& file) {
  const QString text = QStringLiteral("The message catalogue for the language \"%1\" (%2) does not declare the "
                                      "UTF-8 character set. Translations are turned off.")
                           .arg(code, file);
  auto show = [text] { ui::ShowErrorBox(nullptr, text, QStringLiteral("Error")); };
  if (QThread::currentThread() == qApp->thread()) show();
  else QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = AnswerCommandLine(argc, argv)) return *answered;
  UnixSignals::HoldUntilHandled();
  QApplication app(argc, argv);
  // Lets the desktop match the window with the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(BRIVELO_APP_ID));
  l10n::SetLocaleRoot(LocateProgramFolders(QCoreApplication::applicationDirPath() + QLatin1Char('/')).readOnly);
  l10n::SetRefusedCatalogueHandler(reportRefusedCatalogue);
  l10n::SelectLanguage(QString());
  l10n::InstallQtTranslations(l10n::CurrentLanguage());

  SingleInstanceGuard guard;
  if (!guard.refusal().isEmpty()) {
    UnixSignals::ReleaseHeld();
    std::fprintf(stderr, "brivelo: %s\n", guard.refusal().toLocal8Bit().constData());
    ui::ShowErrorBox(nullptr, guard.refusal(), _("Error"));
    return 1;
  }
  if (guard.alreadyRunning()) {
    UnixSignals::ReleaseHeld();
    ui::ShowErrorBox(nullptr, _("The application is already running"), _("Error"));
    return 0;
  }

  ui::ExcludeFromTranslation(fb::FbConnection::staticMetaObject);
  ui::ExcludeFromTranslation(fb::FbReadOnlyQuery::staticMetaObject);
  ui::ExcludeFromTranslation(fb::FbDataSource::staticMetaObject);
  ui::ExcludeFromTranslation(fb::FbStoredProc::staticMetaObject);
  ui::ExcludeFromTranslation(fb::FbScriptRunner::staticMetaObject);

  auto splash = std::make_unique<TFrm_Splash>();
  splash->show();
  splash->repaint();
  QApplication::processEvents();

  auto mainWindow = std::make_unique<TFrm_Main>();
  auto dataModule = std::make_unique<Tfrm_dm>(
      AppVars().AppPath, LoadStoreSecrets(), [splash = QPointer<TFrm_Splash>(splash.get())](const QString& caption, const QString& text) {
        if (splash) splash->hide();  // an error box must not sit behind a window that stays on top
        UnixSignals::ReleaseHeld();
        ui::ShowErrorBox(nullptr, text, caption);
      });
  if (!dataModule->DataModuleCreate()) return 0;
  mainWindow->setDataModule(dataModule.get());
  splash.reset();
  UnixSignals unixSignals([window = mainWindow.get()] { window->CloseBySignal(); });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, mainWindow.get(),
                   [window = mainWindow.get()](QSessionManager& manager) { window->CommitDataRequest(manager); });

  if (AppVars().RunMinimized && mainWindow->trayIconShown()) {
    // Straight to the tray: the window first shows, and the tasks first start, when
    // the user brings it to the front.
  } else if (AppVars().RunMinimized) {
    mainWindow->showMinimized();
  } else {
    mainWindow->show();
  }
  const int rc = QApplication::exec();
  mainWindow.reset();
  dataModule.reset();
  return rc;
}
