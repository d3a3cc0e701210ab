// The five history files of the learning engine.
#include "optimisation/AIEngine.h"

#include "core/FileSafety.h"
#include "core/Json.h"
#include "core/Paths.h"
#include "core/WriteFailureReporter.h"

#include <QDir>
#include <QFile>

namespace {

// Far above what the caps let the engine write (a few hundred KB); a bigger file is damage
// and is not read into memory.
constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

const QString baselinesFile = QStringLiteral("process_baselines.json");
const QString diskFile = QStringLiteral("disk_history.json");
const QString memoryFile = QStringLiteral("memory_history.json");
const QString throttleFile = QStringLiteral("throttle_stats.json");
const QString hourlyFile = QStringLiteral("hourly_snapshots.json");

template <typename T, typename Decode>
std::optional<T> load(const QDir& dir, const QString& name, Decode decode)
{
    const auto document = Json::readFile(dir.filePath(name), maxFileBytes);
    if (!document) return std::nullopt;
    return decode(*document);
}

}  // namespace

QString AIEngine::aiDataDirectory() const
{
    const QString dir = m_c.dataDirectory.isEmpty() ? Paths::aiDir() : m_c.dataDirectory;
    FileSafety::ownFolder(dir);
    return dir;
}

struct AIEngine::SavePayload {
    BaselineMap baselines;
    QList<DiskHistoryEntry> disk;
    QList<MemoryPressureEntry> memory;
    ThrottleStatsMap throttle;
    HourlySnapshots hourly;
};

void AIEngine::loadPersistedState()
{
    const QDir dir(aiDataDirectory());
    // What the files hold as loaded: a restart that learns nothing new writes nothing.
    m_written = std::make_shared<SavePayload>();
    if (auto baselines = load<BaselineMap>(dir, baselinesFile, AIRecordsJson::decodeBaselines)) {
        {
            std::lock_guard lock(m_baselinesMutex);
            m_state.baselinesInternal = *baselines;
        }
        m_written->baselines = *baselines;
        BaselineMap copy = std::move(*baselines);
        postToMain([this, copy = std::move(copy)] { publishBaselines(copy); });
    }
    if (auto disk = load<QList<DiskHistoryEntry>>(dir, diskFile, AIRecordsJson::decodeDiskHistory)) {
        m_state.diskGrowthHistory = std::move(*disk);
        m_written->disk = m_state.diskGrowthHistory;
    }
    if (auto memory = load<QList<MemoryPressureEntry>>(dir, memoryFile, AIRecordsJson::decodeMemoryHistory)) {
        m_state.memoryPressureHistory = std::move(*memory);
        m_written->memory = m_state.memoryPressureHistory;
    }
    if (auto stats = load<ThrottleStatsMap>(dir, throttleFile, AIRecordsJson::decodeThrottleStats)) {
        m_state.throttleEffectiveness = std::move(*stats);
        m_written->throttle = m_state.throttleEffectiveness;
    }
    if (auto hourly = load<HourlySnapshots>(dir, hourlyFile, AIRecordsJson::decodeHourlySnapshots)) {
        m_state.hourlySnapshots = std::move(*hourly);
        m_written->hourly = m_state.hourlySnapshots;
    }
}


void AIEngine::savePersistedState()
{
    // Copies are cheap (shared until the queue changes them) and consistent with each other.
    auto payload = std::make_shared<const SavePayload>(SavePayload{m_state.baselinesInternal, m_state.diskGrowthHistory,
                                                                   m_state.memoryPressureHistory,
                                                                   m_state.throttleEffectiveness, m_state.hourlySnapshots});
    bool schedule = false;
    {
        std::lock_guard lock(m_saveMutex);
        schedule = !m_pendingSave;
        m_pendingSave = std::move(payload);
    }
    if (schedule) m_saveQueue.async([this] { writePendingSave(); });
}

void AIEngine::writePendingSave()
{
    std::shared_ptr<const SavePayload> payload;
    {
        std::lock_guard lock(m_saveMutex);
        payload = std::move(m_pendingSave);
        m_pendingSave.reset();
    }
    if (!payload) return;
    // Each file on its own, and only when its content changed: a failure leaves that file's
    // previous version and goes on (it is tried again at the next save). One sync per file, and
    // one for the folder once every rename is done.
    const QDir dir(aiDataDirectory());
    SavePayload& written = *m_written;
    const SavePayload& next = *payload;
    bool renamed = false;
    auto save = [&](const QString& name, auto SavePayload::*field, auto encode) {
        if (written.*field == next.*field) return;
        const QString path = dir.filePath(name);
        if (WriteFailureReporter::check(path, Json::writeFile(path, encode(next.*field), {.deferFolderSync = true})).ok()) {
            written.*field = next.*field;
            renamed = true;
        }
    };
    save(baselinesFile, &SavePayload::baselines, AIRecordsJson::encodeBaselines);
    save(diskFile, &SavePayload::disk, AIRecordsJson::encodeDiskHistory);
    save(memoryFile, &SavePayload::memory, AIRecordsJson::encodeMemoryHistory);
    save(throttleFile, &SavePayload::throttle, AIRecordsJson::encodeThrottleStats);
    save(hourlyFile, &SavePayload::hourly, AIRecordsJson::encodeHourlySnapshots);
    if (renamed) FileSafety::syncFolder(dir.path());
}

void AIEngine::forgetLearnedState(std::function<void()> settled)
{
    std::weak_ptr<int> alive = m_alive;
    m_queue.async([this, alive, settled = std::move(settled)]() mutable {
        if (!alive.lock()) return;
        {
            std::lock_guard lock(m_baselinesMutex);
            // The main thread counts samples to know which one runs the rule pass and copies
            // that one's settings and incidents: the count keeps its phase.
            const int64_t phase = m_state.observationCount % 6;
            m_state = LearningState{};
            m_state.observationCount = phase;
        }
        {
            std::lock_guard lock(m_saveMutex);
            m_pendingSave.reset();
        }
        // After any write already under way: from here on the files hold nothing, so every
        // field that gains something is written whole, with only what is learned from now.
        m_saveQueue.async([this, settled = std::move(settled)]() mutable {
            *m_written = SavePayload{};
            postToMain([this, settled = std::move(settled)] {
                m_insights.clear();
                m_detectedLeaks.clear();
                m_processBaselines.clear();
                m_anomalyCount = 0;
                m_predictedDiskFullDate.reset();
                m_predictedMemoryPressureSpike.reset();
                m_systemPersonality = QStringLiteral("Learning...");
                m_learningLevel = 0;
                m_quietHoursForMaintenance.clear();
                Q_EMIT changed();
                if (settled) settled();
            });
        });
    });
}
