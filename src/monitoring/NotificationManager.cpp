#include "monitoring/NotificationManager.h"

#include "core/ByteCountFormatter.h"
#include "core/CFormat.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/DisplayText.h"
#include "core/Trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int rememberedIdentifiers = 64;
// The desktop file and icon installed with the application; servers use them to group, badge
// and decorate our notices.
const QString desktopEntry = QStringLiteral("veltranmoor");
const QString appIcon = QStringLiteral("veltranmoor");
// Names from the freedesktop sound theme.
const QString defaultSound = QStringLiteral("message-new-instant");
const QString criticalSound = QStringLiteral("dialog-warning");

}  // namespace

NotificationManager::NotificationManager(const Clock& clock, std::function<bool()> binaryStorage, QObject* parent)
    : QObject(parent), m_clock(clock), m_binaryStorage(std::move(binaryStorage))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
    }
}

QString NotificationManager::sizeText(uint64_t bytes) const
{
    return formatStorageSize(double(bytes), m_binaryStorage && m_binaryStorage());
}

void NotificationManager::requestAuthorization(std::function<void(std::optional<QString>)> completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString error = bus.lastError().message();
        completion(error.isEmpty() ? QStringLiteral("no session bus") : error);
        return;
    }
    const QDBusPendingCall call =
        bus.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetServerInformation")));
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [completion](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            completion(w->error().message());
        } else {
            completion(std::nullopt);
        }
    });
}

bool NotificationManager::coolingDown(std::optional<QDateTime>& last)
{
    const QDateTime now = m_clock.now();
    if (last && Dates::secondsBetween(*last, now) < alertCooldown) return true;
    last = now;
    return false;
}

QString NotificationManager::timeText() const
{
    const double seconds = double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

void NotificationManager::notifyProcessThrottled(const QString& name, double cpuPercent)
{
    post(QStringLiteral("throttle-") + name + QStringLiteral("-") + timeText(), QStringLiteral("Process Throttled"),
         DisplayText::shown(name) + QStringLiteral(" was using ") + cformat("%.0f", cpuPercent) +
             QStringLiteral("% CPU and has been throttled to maintain performance."),
         QStringLiteral("PROCESS_ACTION"), Urgency::normal);
}

void NotificationManager::notifyEmergencyCleanup(const EmergencyOutcome& outcome, std::optional<uint64_t> rootFreeBytes)
{
    // The caller sends one for each time the disk runs short, after its cleanup ran.
    const QString rootNote = rootFreeBytes ? QStringLiteral(" The system disk (/) has only ") + sizeText(*rootFreeBytes) +
                                                 QStringLiteral(" free.")
                                           : QString();
    const bool binary = m_binaryStorage && m_binaryStorage();
    // What stayed because the Trash's disk could not take it, whatever else happened.
    const QString noRoom = outcome.trashDiskFull ? QStringLiteral(" Caches stayed on this disk: ") +
                                                       Trash::noRoomText(*outcome.trashDiskFull, binary) + QLatin1Char('.')
                                                 : QString();
    const uint64_t gained = outcome.gained();
    if (gained > 0) {
        post(QStringLiteral("emergency-") + timeText(), QStringLiteral("Emergency Disk Cleanup"),
             QStringLiteral("The emergency cleanup gained ") + sizeText(gained) + QStringLiteral(" on the home disk (") +
                 sizeText(outcome.freeAfter) + QStringLiteral(" free now).") + noRoom + rootNote,
             QStringLiteral("DISK_EMERGENCY"), Urgency::critical, criticalSound);
        return;
    }
    // Why nothing was gained: each cause that held, else that nothing was left to move.
    QString body = QStringLiteral("Disk space critically low (") + sizeText(outcome.freeAfter) + QStringLiteral(" free).");
    if (outcome.cachesInPlaceBytes > 0) {
        body += QStringLiteral(" Nothing was moved: the Trash is on the same disk, so moving files into it gives no space back.");
    }
    body += noRoom;
    if (outcome.cachesInPlaceBytes == 0 && !outcome.trashDiskFull) {
        body += QStringLiteral(" No caches are left on this disk to move.");
    }
    QStringList actions;
    if (outcome.trashedCacheItems > 0) {
        const bool one = outcome.trashedCacheItems == 1;
        body += QStringLiteral(" Deleting from the Trash the ") +
                (one ? QStringLiteral("cache item") : QString::number(outcome.trashedCacheItems) + QStringLiteral(" cache items")) +
                QStringLiteral(" our cleanups put there would free about ") + sizeText(outcome.trashedCachesBytes) +
                QLatin1Char('.');
        if (m_actionHandlers.contains(emptyTrashedCachesAction)) {
            actions << emptyTrashedCachesAction
                    << (one ? QStringLiteral("Empty it from the Trash") : QStringLiteral("Empty them from the Trash"));
        }
    }
    if (outcome.cachesInPlaceBytes > 0) {
        body += QStringLiteral(" The Disk tab lists caches holding ") + sizeText(outcome.cachesInPlaceBytes) +
                QStringLiteral(" for you to choose from.");
    }
    if (m_actionHandlers.contains(openDiskTabAction)) actions << openDiskTabAction << QStringLiteral("Open the Disk tab");
    post(QStringLiteral("emergency-") + timeText(), QStringLiteral("Disk Space Critically Low"), body + rootNote,
         QStringLiteral("DISK_EMERGENCY"), Urgency::critical, criticalSound, actions);
}

void NotificationManager::setActionHandler(const QString& action, std::function<void()> handler)
{
    if (handler) {
        m_actionHandlers.insert(action, std::move(handler));
    } else {
        m_actionHandlers.remove(action);
    }
}

void NotificationManager::onActionInvoked(uint serverId, const QString& action)
{
    // Only our own notices' buttons: another program's notice may use the same key.
    bool ours = false;
    for (auto it = m_serverIds.cbegin(); it != m_serverIds.cend() && !ours; ++it) ours = it.value() == serverId;
    if (!ours) return;
    const auto handler = m_actionHandlers.constFind(action);
    if (handler != m_actionHandlers.cend()) (*handler)();
}

void NotificationManager::notifyLowDisk(uint64_t freeBytes, std::optional<uint64_t> rootFreeBytes)
{
    if (coolingDown(m_lastDiskWarning)) return;
    const QString rootNote = rootFreeBytes ? QStringLiteral(" The system disk (/) has only ") + sizeText(*rootFreeBytes) +
                                                 QStringLiteral(" free.")
                                           : QString();
    post(QStringLiteral("disk-warning-") + timeText(), QStringLiteral("Low Disk Space"),
         QStringLiteral("Only ") + sizeText(freeBytes) + QStringLiteral(" free. Consider running a cleanup.") + rootNote,
         QStringLiteral("DISK_WARNING"), Urgency::normal);
}

void NotificationManager::notifyLowRootDisk(uint64_t rootFreeBytes)
{
    if (coolingDown(m_lastDiskWarning)) return;
    post(QStringLiteral("disk-warning-") + timeText(), QStringLiteral("Low Disk Space"),
         QStringLiteral("Only ") + sizeText(rootFreeBytes) + QStringLiteral(" free on the system disk (/)."),
         QStringLiteral("DISK_WARNING"), Urgency::normal);
}

void NotificationManager::notifyHealthWarning(int64_t score)
{
    if (coolingDown(m_lastHealthAlert)) return;
    post(QStringLiteral("health-") + timeText(), QStringLiteral("Performance Warning"),
         QStringLiteral("System health score dropped to ") + QString::number(score) +
             QStringLiteral("/100. Check the dashboard for details."),
         QStringLiteral("HEALTH_WARNING"), Urgency::normal);
}

void NotificationManager::notify(const QString& title, const QString& body)
{
    post(QStringLiteral("notify-") + timeText(), title, body, QString(), Urgency::normal);
}

void NotificationManager::notifyCleanupComplete(const QString& sizeText)
{
    post(QStringLiteral("cleanup-") + timeText(), QStringLiteral("Cleanup Complete"),
         QStringLiteral("Moved ") + sizeText + QStringLiteral(" to the Trash. Empty it to free the disk space."),
         QStringLiteral("CLEANUP_COMPLETE"), Urgency::normal);
}

void NotificationManager::notifyAIWorkloadActive(const QString& body)
{
    post(QStringLiteral("ai-workload-active"), QStringLiteral("AI Workload Mode active"), body,
         QStringLiteral("AI_WORKLOAD_MODE"), Urgency::normal);
}

void NotificationManager::notifyBoundaryBreach(const QString& requestId, const QString& title, const QString& body)
{
    post(requestId, title, body, QStringLiteral("AI_SHIELD_BOUNDARY"), Urgency::normal);
}

void NotificationManager::post(const QString& identifier, const QString& title, const QString& body,
                               const QString& category, Urgency urgency, const QString& sound, const QStringList& actions)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;

    QVariantMap hints;
    if (!category.isEmpty()) hints.insert(QStringLiteral("category"), category);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    hints.insert(QStringLiteral("sound-name"), sound.isEmpty() ? defaultSound : sound);

    // Bodies hold names of processes and files and a model's words. Whatever reaches here is
    // shown as text: no control character or direction control gets to the server (the names
    // were made one line each where they were put in; this keeps what any caller forgot from
    // reordering or hiding the rest). A server that reads markup in bodies gets them escaped,
    // so a name is shown as it is and never read as markup; the server is asked each time, as
    // another one may have taken over meanwhile.
    const QString shownTitle = DisplayText::shown(title);
    const QString shownBody = DisplayText::shown(body, DisplayText::Lines::multiple);
    const QDBusPendingCall asked =
        bus.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")));
    auto* capabilities = new QDBusPendingCallWatcher(asked, this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, title = shownTitle, body = shownBody, hints, actions](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QStringList> reply = *w;
                // A server that cannot say is treated as one that reads markup.
                const bool markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
                call << QStringLiteral("Veltranmoor AI") << m_serverIds.value(identifier, 0u) << appIcon << title
                     << (markup ? body.toHtmlEscaped() : body) << actions << hints << int(-1);
                QDBusConnection bus = QDBusConnection::sessionBus();
                auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
                connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* n) {
                    n->deleteLater();
                    const QDBusPendingReply<uint> sent = *n;
                    if (!sent.isError()) remember(identifier, sent.value());
                });
            });
}

void NotificationManager::remember(const QString& identifier, uint serverId)
{
    if (!m_serverIds.contains(identifier)) m_identifierOrder.append(identifier);
    m_serverIds.insert(identifier, serverId);
    while (m_identifierOrder.size() > rememberedIdentifiers) m_serverIds.remove(m_identifierOrder.takeFirst());
}
