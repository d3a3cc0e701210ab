#include "platform/linux/ScreenSaverIdleWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSignal = QStringLiteral("ActiveChanged");

}  // namespace

ScreenSaverIdleWatch::ScreenSaverIdleWatch(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

ScreenSaverIdleWatch::~ScreenSaverIdleWatch()
{
    if (m_listening) m_bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(activeChanged(bool)));
}

void ScreenSaverIdleWatch::start(std::function<void(bool idle)> changed)
{
    m_changed = std::move(changed);
    if (!m_bus.isConnected() || m_listening) return;
    m_listening = m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(activeChanged(bool)));
    // Asked without waiting: the session bus may be slow to answer at log-in, and a desktop
    // without a screen saver does not answer at all.
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetActive"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<bool> reply = *watcher;
        if (reply.isError() || m_heard) return;
        report(reply.value());
    });
}

void ScreenSaverIdleWatch::activeChanged(bool active)
{
    m_heard = true;
    report(active);
}

void ScreenSaverIdleWatch::report(bool idle)
{
    if (m_reported == int(idle)) return;
    m_reported = int(idle);
    if (m_changed) m_changed(idle);
}
