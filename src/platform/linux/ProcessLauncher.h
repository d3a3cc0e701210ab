#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>

// The one way this application starts another program, waited for or detached.
//
// The application changes a few process-wide things for itself: environment variables meant
// for its own toolkit (the X frame transport, the offscreen platform when there is no display)
// and the soft open-file limit, raised for the sampler. Children inherit all of that by
// default, and a file manager or panel restarted from here would run the rest of the session
// with them. Every start therefore goes through here and gives the child the environment and
// the soft open-file limit this process was started with, less a launcher's token for our own
// start (see launchVariables). WindowReturn sets XDG_ACTIVATION_TOKEN for a moment to hand a
// later start's token to the toolkit; children see that no more than the others.
namespace ProcessLauncher {

// The variables a launcher gives the process it starts, which no program we start may inherit.
inline constexpr const char* launchVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// Records the environment (without launchVariables) and the soft open-file limit. main() calls
// it first, before anything changes either; later calls change nothing. Without a call, the
// first start records them.
void recordStartState();

// What recordStartState() kept.
QProcessEnvironment startEnvironment();
// RLIM_INFINITY as UINT64_MAX; 0 when the limit could not be read.
uint64_t startOpenFileLimit();

// Starts `process` (waited for, owned by the caller) with the start environment, on which
// `overrides` are set, and the start open-file limit. Its channels and other settings are the
// caller's.
void start(QProcess& process, const QString& program, const QStringList& arguments,
           const QProcessEnvironment& overrides = {}, QIODevice::OpenMode mode = QIODevice::ReadWrite);

// Starts a program that outlives this process: in a session of its own, stdin, stdout and stderr
// on /dev/null, in `workingDirectory` when given. A program without a slash is looked up on the
// start environment's PATH. True once the program is executing; `pid` then holds its pid. On
// failure `error`, when given, says why.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
                   qint64* pid = nullptr, QString* error = nullptr);

}  // namespace ProcessLauncher
