#include "app/AppContext.h"
#include "app/ApplicationQuit.h"
#include "app/RootStart.h"
#include "app/SingleInstance.h"
#include "app/TestStates.h"
#include "core/HeapPeak.h"
#include "core/HttpTransferChild.h"
#include "core/Log.h"
#include "core/MainLoopWatchdog.h"
#include "core/QuitRequest.h"
#include "guards/SnoozeGuard.h"
#include "platform/linux/LinuxProgramLauncher.h"
#include "platform/linux/ProcessLauncher.h"
#include "platform/linux/ProcfsProcessTable.h"
#include "services/HttpExchange.h"
#include "services/UserDataCenter.h"
#include "ui/StartupNotice.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/shell/StatusItemController.h"
#include "ui/theme/SymbolIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>

#include <cstring>

namespace {

// Reads the options with a plain core application, so --help, --version and bad options are
// answered (and the process leaves) before anything opens a connection to a window system.
struct Options {
    QString request;
    bool autostart = false;
};

Options parseOptions(int& argc, char** argv)
{
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Veltranmoor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTRANMOOR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps this computer fast and healthy: samples it, scores its health and acts on what it sees."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("An address to open, such as veltranmoor://dashboard."),
                                 QStringLiteral("[url]"));
    // The autostart entry starts the application with this: it then waits in the tray.
    const QCommandLineOption autostartOption(QStringLiteral("autostart"),
                                             QStringLiteral("Started at login: stay in the tray, open no window."));
    parser.addOption(autostartOption);
    parser.process(core);
    return {parser.positionalArguments().value(0), parser.isSet(autostartOption)};
}

// Shows `text` in a window where this start shows windows, and completes the launcher's startup
// notification either way. The words can be selected and copied from the keyboard too (Tab to
// them, then Ctrl+A and Ctrl+C): they may hold the command that puts things right.
void showRefusal(const QString& title, const QString& text, const QByteArray& startupId)
{
    const QString platform = QGuiApplication::platformName();
    const bool seen = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    if (!seen) {
        StartupNotice::complete(QString::fromLatin1(startupId));
        return;
    }
    QMessageBox notice(QMessageBox::Information, title, text, QMessageBox::Ok);
    notice.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A label selectable by keyboard takes focus only from a click: a keyboard user could not
    // reach it. Reachable by Tab, it still comes after the button, which the window opens on.
    for (QLabel* label : notice.findChildren<QLabel*>())
        if (label->text() == text) label->setFocusPolicy(Qt::StrongFocus);
    if (QAbstractButton* ok = notice.button(QMessageBox::Ok)) ok->setFocus();
    notice.show();
    StartupNotice::complete(QString::fromLatin1(startupId), &notice);
    notice.exec();
}

// Says `text` once on the console and, where this start shows windows, in a window there; the
// launcher's startup notification is completed either way. What the start then returns: failed.
int refuse(const QString& title, const QString& text, const QByteArray& startupId)
{
    Log::line(QStringLiteral("[Veltranmoor] ") + text);
    showRefusal(title, text, startupId);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A child started by HttpExchange for one request: no window system, no bus, no instance
    // check; it sends, answers on stdout and leaves.
    if (argc == 2 && std::strcmp(argv[1], HttpTransferChild::childArgument) == 0) {
        QCoreApplication child(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Veltranmoor"));
        return HttpTransferChild::serve();
    }
    // Nothing written to the console may wait for it, the toolkit's warnings included.
    Log::takeToolkitMessages();
    // First of all: the programs we start get the environment and the open-file limit the user
    // started us with, not what the lines below set for this process.
    ProcessLauncher::recordStartState();
    // Before anything opens files: the sampler keeps every process's stat file open.
    ProcfsProcessTable::raiseOpenFileLimit();
    // Before the threads start, so that what a crowd of processes took goes back after it.
    HeapPeak::holdThresholds();
    const Options options = parseOptions(argc, argv);
    // The toolkit takes the launcher's startup notification out of the environment as it connects
    // to the display: read first, for a start that hands its request over.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    const QString& request = options.request;
    const bool autostart = options.autostart;

    // Root on a user's home: refused before anything is written there. The line comes first,
    // so it is said whatever the display does; the window that says it too keeps what the
    // toolkit writes in root's own home, and a display closed to root leaves no window.
    if (const QString refusal = RootStart::refusal(); !refusal.isEmpty()) {
        Log::line(QStringLiteral("[Veltranmoor] ") + refusal);
        RootStart::leaveTheHomeAlone();
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return 1;
        RootStart::fallBackToNoWindow();
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Veltranmoor AI"));
        showRefusal(QStringLiteral("Veltranmoor cannot start"), refusal, startupId);
        return 1;
    }

    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                          qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (headless) {
        Log::line(QStringLiteral("[Veltranmoor] No display found; running without windows on the offscreen platform"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

#ifdef NDEBUG
    QApplication app(argc, argv);
#else
    // Debug builds say on the console whenever the window froze, and in what.
    WatchedApplication<QApplication> app(argc, argv);
    MainLoopWatchdog::instance().setReporter([](const MainLoopWatchdog::Stall& stall) {
        Log::line(QString::asprintf("[Watchdog] main thread stalled %.0f ms in ", stall.ms) + stall.what);
    });
#endif
    QApplication::setApplicationName(QStringLiteral("Veltranmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltranmoor AI"));
    QApplication::setApplicationVersion(QStringLiteral(VELTRANMOOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("veltranmoor"));
    Accessibility::install();
    // The icon theme's copy when the application is installed; the bundled one otherwise.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("veltranmoor"), QIcon(SymbolIcon::resourcePath(QStringLiteral("VeltranmoorMark")))));

    // A second start hands its request, with the activation token its launcher gave it, to the
    // running instance (through the session bus where there is one) and leaves.
    SingleInstance instance(SingleInstance::defaultSocketPath(), SingleInstance::defaultBusName());
    instance.setHomeLock(SingleInstance::defaultHomeLockPath());
    const SingleInstance::Role role =
        instance.claim(InstanceRequest::ofThisStart(request, startupId, QGuiApplication::platformName()));
    // Handed over, the startup notification is the running instance's to complete.
    if (role == SingleInstance::Role::forwarded) return 0;
    // Another instance that this start's user would not see (its windows are on another display)
    // or that works on this home from another computer, or one that runs but did not answer
    // (stopped, hung): said once on the console and, where this start has a display, in a window
    // there, and the start ends as failed.
    if (role == SingleInstance::Role::elsewhere || role == SingleInstance::Role::homeInUse)
        return refuse(QStringLiteral("Veltranmoor is already running"), instance.error(), startupId);
    if (role == SingleInstance::Role::unanswered)
        return refuse(QStringLiteral("Veltranmoor is not answering"), instance.error(), startupId);
    if (role != SingleInstance::Role::primary) Log::line(QStringLiteral("[Veltranmoor] ") + instance.error());
    // A name taken by another user: running anyway would hand every later start to them.
    if (role == SingleInstance::Role::otherUser) {
        StartupNotice::complete(QString::fromLatin1(startupId));
        return 1;
    }

    // SIGTERM, SIGINT, SIGHUP (the terminal or session went away) and SIGQUIT quit in order,
    // so the shutdown runs and sync clients this application stopped are continued.
    ApplicationQuit& quit = ApplicationQuit::instance();
    quit.installSignalHandlers();
    // A logout gives programs a few seconds before it kills them.
    quit.setDeadline(std::chrono::milliseconds(4000));

    // Declared before the context, so it runs after every manager has saved and gone: an
    // uninstall the user asked for moves the files then, and nothing writes them back.
    struct PendingUninstall {
        ~PendingUninstall()
        {
            LinuxProgramLauncher launcher;
            UserDataCenter::finishPendingUninstall(launcher);
        }
    } pendingUninstall;
    // The services' requests (every few minutes) run in children of this program, so the HTTP
    // library is not kept resident between them. Stateless, so a static one serves.
    static LinuxProgramLauncher transferLauncher;
    HttpExchange::runInChildProcesses(&transferLauncher, QCoreApplication::applicationFilePath(),
                                      {QString::fromLatin1(HttpTransferChild::childArgument)});
    AppContext context;
    AppDelegate& delegate = context.delegate();
    DashboardWindowController& dashboard = context.dashboard();
    StatusItemController& statusItem = context.statusItem();
    // A later start's address: the recovery browser's opens it, anything else goes to the
    // dashboard (which opens for its own address and for none, and ignores the rest).
    // The window shown completes the start's notification; a request that shows none completes it
    // all the same, so the launcher stops waiting.
    QObject::connect(&instance, &SingleInstance::requestReceived, &dashboard, [&dashboard, &statusItem](const InstanceRequest& r) {
        QWidget* shown = nullptr;
        if (StatusItemController::isRecoveryURL(r.address)) shown = statusItem.openRecoveryBrowser(r.activationToken);
        else if (dashboard.handleRequest(r.address, r.activationToken)) shown = dashboard.window();
        StartupNotice::complete(r.startupId, shown);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    quit.setSteps({
        .dismissAlert = [&context] { context.snoozeGuard().dismissAlert(); },
        .shutdown = [&delegate] { delegate.applicationWillTerminate(); },
    });
    quit.watchSystemShutdown(QDBusConnection::systemBus());
    QTimer::singleShot(0, &app, [&delegate, &dashboard, &statusItem, &quit, headless, autostart, request] {
        // A signal taken before the first turn of the loop: nothing is started only to be stopped.
        if (quit.isQuitting() || QuitRequest::requested()) return;
        delegate.applicationDidFinishLaunching();
        TestStates::apply(AppContext::instance());
        // The dashboard is the first window the application declares: it opens at launch
        // wherever there is a screen to show it on, except at login when the tray icon is
        // there as the way in. Without a tray it always opens, so the application is never
        // invisible.
        if (!headless && !(autostart && statusItem.trayAvailable())) dashboard.open();
        // Started for the recovery browser's address: it opens in front of the dashboard.
        if (!headless && StatusItemController::isRecoveryURL(request)) statusItem.openRecoveryBrowser();
    });

    const int status = QApplication::exec();
    // Also when the loop ended without announcing it; shutdown runs once.
    delegate.applicationWillTerminate();
    // Work of the windows on the shared pool (a restore) uses the managers: it has seen the quit
    // and stops at its next safe point, before they go.
    QuitRequest::request();
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
