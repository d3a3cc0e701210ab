#include "services/HttpExchange.h"

#include "core/HttpTransfer.h"
#include "core/HttpTransferChild.h"
#include "core/TransferFailure.h"
#include "platform/ProgramLauncher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <limits>

QString HttpOutcome::failureText() const
{
    if (transportError) return *transportError;
    return QStringLiteral("HTTP ") + QString::number(status);
}

namespace HttpExchange {
namespace {

struct ChildProgram {
    ProgramLauncher* launcher = nullptr;
    QString program;
    QStringList arguments;
};

// Set by the composition root before the first request, read on the main thread only.
ChildProgram& childProgram()
{
    static ChildProgram child;
    return child;
}

// What the transfer reads from the environment. The launcher gives a child the environment we
// were started with; a transfer in the child must see what one in this process would.
constexpr const char* transferVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                             "no_proxy",   "NO_PROXY",    "SSL_CERT_FILE", "SSL_CERT_DIR",
                                             "VELTRANMOOR_CURL_LIBRARY"};

QProcessEnvironment transferEnvironment()
{
    QProcessEnvironment overrides;
    const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
    for (const char* name : transferVariables) {
        const QString key = QLatin1String(name);
        if (current.contains(key)) overrides.insert(key, current.value(key));
    }
    return overrides;
}

// One request in a child of ours: the order goes to its stdin, the outcome comes back on its
// stdout. It lives as a child of the caller's context, so the child is killed and nothing is
// reported when the caller goes first.
class ChildExchange final : public QObject {
public:
    ChildExchange(const HttpTransfer::Request& request, QObject* context, std::function<void(const HttpTransfer::Outcome&)> done)
        : QObject(context), m_request(request), m_done(std::move(done))
    {
    }

    void start(const ChildProgram& child)
    {
        // The child ends its own transfer at the time-out (and a second after it at the
        // latest); this one is for a child that never gets that far: stopped, or starting on a
        // machine too loaded to run it.
        const qint64 backstop = qint64(m_request.timeout.count()) + 3000;
        QTimer::singleShot(int(std::min<qint64>(backstop, std::numeric_limits<int>::max())), Qt::PreciseTimer, this, [this] {
            fail(HttpTransfer::Outcome::Failure::timedOut,
                 TransferFailure::timedOut(m_request.timeout, TransferFailure::hostText(m_request.url)));
        });
        m_process = new QProcess(this);
        // Its log lines (and a sanitizer's report in a test build) belong on our console.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            later([this, text = m_process->errorString()] {
                fail(HttpTransfer::Outcome::Failure::transport, QStringLiteral("The transfer could not be started: ") + text);
            });
        });
        connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            const QByteArray reply = m_process->readAllStandardOutput();
            // Told from the event loop, not from inside QProcess's own signal: the caller may
            // delete its context, and the process with it, from `done`.
            later([this, reply, exitCode, status] { finished(reply, exitCode, status); });
        });
        const HttpTransferChild::Order order{m_request, QCoreApplication::applicationVersion()};
        child.launcher->start(*m_process, child.program, child.arguments, transferEnvironment(), QIODevice::ReadWrite);
        if (m_process->state() == QProcess::NotRunning) return;  // errorOccurred tells
        m_process->write(HttpTransferChild::encode(order));
        m_process->closeWriteChannel();
    }

private:
    void later(std::function<void()> step) { QTimer::singleShot(0, this, std::move(step)); }

    void finished(const QByteArray& reply, int exitCode, QProcess::ExitStatus status)
    {
        if (const std::optional<HttpTransfer::Outcome> outcome = HttpTransferChild::decodeOutcome(reply)) {
            report(*outcome);
            return;
        }
        const QString how = status == QProcess::CrashExit ? QStringLiteral("it stopped on a signal")
                                                          : QStringLiteral("it exited with status ") + QString::number(exitCode);
        fail(HttpTransfer::Outcome::Failure::transport,
             QStringLiteral("The transfer to ") + TransferFailure::hostText(m_request.url) +
                 QStringLiteral(" ended without an answer: ") + how);
    }

    void fail(HttpTransfer::Outcome::Failure why, const QString& text)
    {
        HttpTransfer::Outcome outcome;
        outcome.failure = why;
        outcome.transportText = text;
        outcome.url = m_request.url;
        report(outcome);
    }

    void report(const HttpTransfer::Outcome& outcome)
    {
        if (m_reported) return;
        m_reported = true;
        if (m_process) {
            m_process->disconnect(this);
            if (m_process->state() != QProcess::NotRunning) m_process->kill();
        }
        deleteLater();
        // Nothing of `this` is touched after `done`: the caller may delete its context.
        const auto done = std::move(m_done);
        if (done) done(outcome);
    }

    HttpTransfer::Request m_request;
    std::function<void(const HttpTransfer::Outcome&)> m_done;
    QProcess* m_process = nullptr;
    bool m_reported = false;
};

}  // namespace

void runInChildProcesses(ProgramLauncher* launcher, const QString& program, const QStringList& arguments)
{
    childProgram() = {launcher, program, arguments};
}

void send(const Request& request, QObject* context, std::function<void(const HttpOutcome&)> done)
{
    HttpTransfer::Request transfer{
        .verb = request.verb,
        .url = request.url,
        .headers = request.headers,
        .body = request.body,
        .timeout = request.timeout,
        .maxReplyBytes = request.maxReplyBytes,
        .followSafeRedirects = request.followSafeRedirects,
    };
    auto told = [cap = request.maxReplyBytes, done = std::move(done)](const HttpTransfer::Outcome& result) {
        HttpOutcome outcome;
        using Failure = HttpTransfer::Outcome::Failure;
        switch (result.failure) {
        case Failure::timedOut: outcome.transportError = result.transportText; break;
        case Failure::tooLarge: outcome.transportError = HttpTransfer::tooLargeText(cap, result.url); break;
        case Failure::transport: outcome.transportError = result.transportText; break;
        case Failure::none:
            outcome.status = result.status;
            outcome.body = result.body;
            break;
        }
        done(outcome);
    };
    const ChildProgram& child = childProgram();
    if (!child.launcher) {
        HttpTransfer::send(transfer, context, std::move(told));
        return;
    }
    auto* exchange = new ChildExchange(transfer, context, std::move(told));
    // Started from the event loop, so `done` never runs inside the caller's own call.
    QTimer::singleShot(0, exchange, [exchange, child] { exchange->start(child); });
}

}  // namespace HttpExchange
