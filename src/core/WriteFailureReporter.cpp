#include "core/WriteFailureReporter.h"

#include "core/DisplayText.h"
#include "core/Log.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace {

QMutex g_mutex;
QSet<QPair<QString, QString>> g_said;           // (path, reason) said on the console
QHash<QString, QSet<QPair<QString, QString>>> g_causes;  // cause told to the user -> (path, reason) failing for it
std::function<void(const WriteFailureReporter::Failure&)> g_hook;

QString causeOf(const WriteFailureReporter::Failure& f)
{
    return f.problem ? f.problem->folder + QLatin1Char('\n') + f.problem->reason : f.path + QLatin1Char('\n') + f.reason;
}

}  // namespace

namespace WriteFailureReporter {

QString Failure::noticeTitle() const { return title.isEmpty() ? QStringLiteral("Veltranmoor cannot save its data") : title; }

QString Failure::noticeBody() const
{
    QString body;
    if (problem) {
        body = DisplayText::shown(problem->sentence());
    } else if (!description.isEmpty()) {
        body = DisplayText::shown(description);
    } else {
        body = QStringLiteral("%1 cannot be written (%2).").arg(DisplayText::shown(QFileInfo(path).fileName()), reason);
    }
    // On a line of its own: a command at the end of the first is never read with a word more.
    return body + QLatin1Char('\n') +
           (consequence.isEmpty() ? QStringLiteral("What it holds is lost when Veltranmoor quits.") : consequence);
}

void report(Failure failure)
{
    if (failure.reason.isEmpty()) failure.reason = QStringLiteral("unknown error");
    const QString cause = causeOf(failure);
    bool say = false;
    bool tell = false;
    std::function<void(const Failure&)> hook;
    {
        QMutexLocker lock(&g_mutex);
        say = !g_said.contains({failure.path, failure.reason});
        if (say) g_said.insert({failure.path, failure.reason});
        auto it = g_causes.find(cause);
        tell = it == g_causes.end();
        if (tell) it = g_causes.insert(cause, {});
        it->insert({failure.path, failure.reason});
        hook = g_hook;
    }
    if (say) {
        QString line = QStringLiteral("[Veltranmoor] Cannot save %1 (%2)").arg(failure.path, failure.reason);
        if (failure.problem) line += QStringLiteral("; ") + failure.problem->sentence();
        else line += QStringLiteral("; what it holds is kept only until the application quits");
        Log::line(line);
    }
    if (tell && hook) hook(failure);
}

const Status& check(const QString& path, const Status& status)
{
    if (status.ok()) {
        resolved(path);
        return status;
    }
    Failure failure{.path = path, .reason = status.error()};
    {
        // The diagnosis costs a look at the folders: only for a failure not said yet.
        QMutexLocker lock(&g_mutex);
        const QString reason = status.error().isEmpty() ? QStringLiteral("unknown error") : status.error();
        if (g_said.contains({path, reason})) return status;
    }
    failure.problem = FolderProblems::diagnose(QFileInfo(path).absolutePath());
    report(std::move(failure));
    return status;
}

void resolved(const QString& path, const QString& reason)
{
    QMutexLocker lock(&g_mutex);
    if (g_causes.isEmpty() && g_said.isEmpty()) return;
    const auto matches = [&](const QPair<QString, QString>& failed) {
        return failed.first == path && (reason.isEmpty() || failed.second == reason);
    };
    for (auto it = g_said.begin(); it != g_said.end();) it = matches(*it) ? g_said.erase(it) : std::next(it);
    for (auto it = g_causes.begin(); it != g_causes.end();) {
        for (auto failed = it->begin(); failed != it->end();) failed = matches(*failed) ? it->erase(failed) : std::next(failed);
        it = it->isEmpty() ? g_causes.erase(it) : std::next(it);
    }
}

void setLostDataHook(std::function<void(const Failure&)> hook)
{
    QMutexLocker lock(&g_mutex);
    g_hook = std::move(hook);
}

void reset()
{
    QMutexLocker lock(&g_mutex);
    g_said.clear();
    g_causes.clear();
}

}  // namespace WriteFailureReporter
