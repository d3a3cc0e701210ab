#pragma once

#include "platform/OutputVolume.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class QProcess;

// The default output's volume through pactl (PulseAudio, or PipeWire's pulse server), read from
// its JSON output: `pactl --format=json info` names the default output, `pactl --format=json
// list sinks` gives each output's volume per channel. Runs go one after another in the order
// asked (a reading's two runs together), so a restore never overtakes the raise before it.
// Never waits on the calling thread.
class PactlOutputVolume final : public QObject, public OutputVolume {
    Q_OBJECT
public:
    // `program` empty: pactl is not installed; every read then yields nothing.
    explicit PactlOutputVolume(QString program = findProgram(), int timeoutMs = 5000, QObject* parent = nullptr);
    ~PactlOutputVolume() override;

    static QString findProgram();
    // The default output's name from `pactl --format=json info`, or nothing.
    static std::optional<QString> parseDefaultSink(const QByteArray& infoJson);
    // The channel levels (percent, in the order of its channel map) of the output named `sink`
    // in `pactl --format=json list sinks`, or nothing.
    static std::optional<Levels> parseLevels(const QByteArray& sinksJson, const QString& sink);

    void read(std::function<void(std::optional<Levels>)> done) override;
    void set(const Levels& levels) override;

private:
    struct Run {
        QStringList arguments;
        std::function<void(bool ok, const QByteArray& output)> done;
    };
    void enqueue(Run run);
    // Puts `run` before anything queued (the second half of a reading). Called from a run's
    // completion, after which the queue goes on.
    void runNext(Run run);
    void startNext();

    QString m_program;
    int m_timeoutMs;
    std::deque<Run> m_queue;
    QProcess* m_running = nullptr;
};
