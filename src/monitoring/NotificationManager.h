#pragma once

#include "monitoring/NotificationAuthorizer.h"
#include "monitoring/Notifier.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;

// Notices to the user through the desktop's notification server on the session bus. Notices
// are best effort: with no server (or no bus) they are dropped without a word. Three of them
// wait out a cooldown so a lasting condition does not flood the user.
class NotificationManager final : public QObject, public NotificationAuthorizer, public Notifier {
    Q_OBJECT
public:
    static constexpr double alertCooldown = 300.0;

    // `binaryStorage` answers, when a notice states a size, whether the Storage setting names
    // GiB; without it sizes are written in GB.
    explicit NotificationManager(const Clock& clock, std::function<bool()> binaryStorage = {}, QObject* parent = nullptr);
    static NotificationManager& shared();

    // Linux asks no permission: the server answering is the permission.
    void requestAuthorization(std::function<void(std::optional<QString>)> completion) override;

    void notifyProcessThrottled(const QString& name, double cpuPercent) override;
    void notifyEmergencyCleanup(const EmergencyOutcome& outcome, std::optional<uint64_t> rootFreeBytes) override;
    void notifyLowDisk(uint64_t freeBytes, std::optional<uint64_t> rootFreeBytes) override;
    void notifyLowRootDisk(uint64_t rootFreeBytes) override;
    void notifyHealthWarning(int64_t score) override;
    void notify(const QString& title, const QString& body) override;
    void notifyCleanupComplete(const QString& sizeText) override;
    void notifyAIWorkloadActive(const QString& body) override;
    void notifyBoundaryBreach(const QString& requestId, const QString& title, const QString& body) override;

    // The buttons a notice may offer, and what each does when the user presses it; a notice
    // offers a button only while it has a handler.
    static inline const QString emptyTrashedCachesAction = QStringLiteral("empty-trashed-caches");
    static inline const QString openDiskTabAction = QStringLiteral("open-disk-tab");
    void setActionHandler(const QString& action, std::function<void()> handler);

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& action);

private:
    enum class Urgency : uchar { low = 0, normal = 1, critical = 2 };
    bool coolingDown(std::optional<QDateTime>& last);
    QString timeText() const;
    void post(const QString& identifier, const QString& title, const QString& body, const QString& category,
              Urgency urgency, const QString& sound = {}, const QStringList& actions = {});
    void remember(const QString& identifier, uint serverId);
    QString sizeText(uint64_t bytes) const;

    const Clock& m_clock;
    std::function<bool()> m_binaryStorage;
    std::optional<QDateTime> m_lastHealthAlert;
    std::optional<QDateTime> m_lastDiskWarning;
    std::optional<QDateTime> m_lastEmergencyAlert;
    // The server's id of each recent request, so a request with the same identifier replaces
    // the earlier notice instead of adding one.
    QHash<QString, uint> m_serverIds;
    QStringList m_identifierOrder;
    QHash<QString, std::function<void()>> m_actionHandlers;
};
