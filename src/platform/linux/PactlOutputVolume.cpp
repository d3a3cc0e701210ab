#include "platform/linux/PactlOutputVolume.h"
#include "platform/linux/ProcessLauncher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

PactlOutputVolume::PactlOutputVolume(QString program, int timeoutMs, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_timeoutMs(timeoutMs)
{
}

PactlOutputVolume::~PactlOutputVolume()
{
    // Going away (the application quits): a volume still to be put back is put back now, each
    // run given a short while, so the user is not left at full volume. Readings are dropped.
    if (m_running) {
        m_running->disconnect(this);
        if (!m_running->waitForFinished(m_timeoutMs)) m_running->kill();
    }
    for (const Run& run : m_queue) {
        if (run.done) continue;
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        ProcessLauncher::start(process, m_program, run.arguments);
        if (!process.waitForFinished(m_timeoutMs)) process.kill();
        process.waitForFinished(1000);
    }
}

QString PactlOutputVolume::findProgram() { return QStandardPaths::findExecutable(QStringLiteral("pactl")); }

std::optional<QString> PactlOutputVolume::parseDefaultSink(const QByteArray& infoJson)
{
    const QJsonValue name = QJsonDocument::fromJson(infoJson).object().value(QLatin1String("default_sink_name"));
    if (!name.isString() || name.toString().isEmpty()) return std::nullopt;
    return name.toString();
}

std::optional<OutputVolume::Levels> PactlOutputVolume::parseLevels(const QByteArray& sinksJson, const QString& sink)
{
    // [{"name": "...", "channel_map": "front-left,front-right",
    //   "volume": {"front-left": {"value": 19661, "value_percent": "30%", "db": "-31.37 dB"}, ...}}, ...]
    for (const QJsonValue& entry : QJsonDocument::fromJson(sinksJson).array()) {
        const QJsonObject object = entry.toObject();
        if (object.value(QLatin1String("name")).toString() != sink) continue;
        // The object keeps no order: the channel map gives it, as set-sink-volume takes it.
        const QStringList channels =
            object.value(QLatin1String("channel_map")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QJsonObject volume = object.value(QLatin1String("volume")).toObject();
        Levels levels;
        for (const QString& channel : channels) {
            QString percent = volume.value(channel).toObject().value(QLatin1String("value_percent")).toString();
            if (!percent.endsWith(QLatin1Char('%'))) return std::nullopt;
            percent.chop(1);
            bool ok = false;
            const int level = percent.trimmed().toInt(&ok);
            if (!ok || level < 0 || level > 9999) return std::nullopt;
            levels << level;
        }
        if (levels.isEmpty()) return std::nullopt;
        return levels;
    }
    return std::nullopt;
}

void PactlOutputVolume::read(std::function<void(std::optional<Levels>)> done)
{
    const QString json = QStringLiteral("--format=json");
    enqueue({{json, QStringLiteral("info")}, [this, json, done = std::move(done)](bool ok, const QByteArray& output) {
                 const std::optional<QString> sink = ok ? parseDefaultSink(output) : std::nullopt;
                 if (!sink) {
                     done(std::nullopt);
                     return;
                 }
                 runNext({{json, QStringLiteral("list"), QStringLiteral("sinks")},
                          [done, sink](bool listed, const QByteArray& sinks) {
                              done(listed ? parseLevels(sinks, *sink) : std::nullopt);
                          }});
             }});
}

void PactlOutputVolume::set(const Levels& levels)
{
    if (levels.isEmpty()) return;
    QStringList arguments{QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@")};
    for (int level : levels) arguments << QString::number(qBound(0, level, 150)) + QLatin1Char('%');
    enqueue({arguments, nullptr});
}

void PactlOutputVolume::enqueue(Run run)
{
    if (m_program.isEmpty()) {
        if (run.done) {
            // Still later, never inside the caller's own call.
            QTimer::singleShot(0, this, [done = std::move(run.done)] { done(false, {}); });
        }
        return;
    }
    m_queue.push_back(std::move(run));
    if (!m_running) startNext();
}

void PactlOutputVolume::runNext(Run run) { m_queue.push_front(std::move(run)); }

void PactlOutputVolume::startNext()
{
    if (m_queue.empty()) return;
    Run run = std::move(m_queue.front());
    m_queue.pop_front();

    auto* process = new QProcess(this);
    m_running = process;
    process->setStandardInputFile(QProcess::nullDevice());

    auto finished = std::make_shared<bool>(false);
    auto finish = [this, process, finished, done = std::move(run.done)](bool ok) {
        if (*finished) return;
        *finished = true;
        const QByteArray output = ok ? process->readAllStandardOutput() : QByteArray();
        if (process->state() != QProcess::NotRunning) process->kill();
        process->deleteLater();
        m_running = nullptr;
        if (done) done(ok, output);
        startNext();
    };
    connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false);
    });
    // A sound server that does not answer must not hold the queue.
    QTimer::singleShot(m_timeoutMs, process, [process] { process->kill(); });
    // Readings are parsed: the tool speaks in the C locale.
    QProcessEnvironment locale;
    locale.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    ProcessLauncher::start(*process, m_program, run.arguments, locale);
}
