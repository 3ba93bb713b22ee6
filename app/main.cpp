// Program entry: the command-line answers, the commands and the service with no window;
// else the single-instance guard, the splash, the main window, the data module, the
// control socket, and the message loop.
#include "CommandLine.h"
#include "CommandLineRun.h"
#include "ControlChannel.h"
#include "HeadlessService.h"
#include "TaskSetManager.h"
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
  switch (StartModeOf(argc, argv)) {
    case StartMode::Command: return RunCommandLine(argc, argv);
    case StartMode::Headless: return RunHeadless(argc, argv);
    case StartMode::Window: break;
  }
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
    // The running copy brings its window to the front when it can.
    const std::optional<QJsonObject> answer = SendControlRequest(ShowWindowRequest(), nullptr);
    if (answer && !answer->isEmpty() && CommandResultFromJson(*answer).status == 0) return 0;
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
  // The tasks start now, whether the window shows, waits in the tray or never appears.
  mainWindow->RefreshTaskSet();
  splash.reset();
  // The program ends when the window accepts its close, in whatever state it is; not
  // when the last visible window (a message box over a window in the tray) closes.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(mainWindow.get(), &TFrm_Main::closedForGood, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  UnixSignals unixSignals([window = mainWindow.get()] { window->CloseBySignal(); });
  CommandContext commandContext;
  commandContext.dm = dataModule.get();
  commandContext.tasks = mainWindow->taskSet();
  commandContext.refreshTaskSet = [window = mainWindow.get()] { window->RefreshTaskSet(); };
  ControlServer control([&](const QJsonObject& request, std::function<void(const QJsonObject&)> reply) {
    commandContext.tasks = mainWindow->taskSet();
    if (!commandContext.tasks) {  // the window has closed; the program is ending
      CommandResult closing;
      closing.fail(_("The program is closing; try again once it has ended."));
      reply(CommandResultJson(closing));
      return;
    }
    AnswerControlRequest(request, commandContext, [window = mainWindow.get()] {
      window->Action_BringToFrontExecute();
      return true;
    }, reply);
  });
  QString controlError;
  if (!control.listen(&controlError))
    std::fprintf(stderr, "%s\n", FormatText(_("Commands cannot reach this copy: its socket could not be opened (%s)."),
                                             {controlError}).toLocal8Bit().constData());
  QObject::connect(&app, &QGuiApplication::commitDataRequest, mainWindow.get(),
                   [window = mainWindow.get()](QSessionManager& manager) { window->CommitDataRequest(manager); });

  if (AppVars().RunMinimized && mainWindow->trayIconShown()) {
    // Straight to the tray: the window first shows when the user brings it to the front.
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
