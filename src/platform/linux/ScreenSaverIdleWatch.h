#pragma once

#include "platform/SessionIdleWatch.h"

#include <QDBusConnection>
#include <QObject>

// The desktop's screen saver on the session bus (org.freedesktop.ScreenSaver): asked once
// whether it is active, then told by its ActiveChanged signal. No screen saver on the bus: the
// session never counts as idle.
class ScreenSaverIdleWatch final : public QObject, public SessionIdleWatch {
    Q_OBJECT
public:
    explicit ScreenSaverIdleWatch(QDBusConnection bus, QObject* parent = nullptr);
    ~ScreenSaverIdleWatch() override;

    void start(std::function<void(bool idle)> changed) override;

private Q_SLOTS:
    void activeChanged(bool active);

private:
    void report(bool idle);

    QDBusConnection m_bus;
    std::function<void(bool)> m_changed;
    bool m_listening = false;
    bool m_heard = false;  // a signal came: a reply to the first question is older than it
    int m_reported = -1;
};
