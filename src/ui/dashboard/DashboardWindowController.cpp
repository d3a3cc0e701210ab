#include "ui/dashboard/DashboardWindowController.h"

#include "ui/dashboard/DetailedView.h"
#include "ui/WindowFit.h"
#include "ui/WindowReturn.h"

#include <QApplication>
#include <QEvent>
#include <QUrl>

#include <xcb/xcb.h>

DashboardWindowController::DashboardWindowController(const DashboardEnvironment& env, QObject* parent)
    : QObject(parent), m_env(env)
{
}

DashboardWindowController::~DashboardWindowController()
{
    if (m_watchingNative && qApp) qApp->removeNativeEventFilter(this);
    delete m_window;
}

void DashboardWindowController::open(const QString& activationToken)
{
    // A window whose native window was destroyed from outside can never be shown again: it is
    // let go and the dashboard built anew, however it ended.
    if (m_window && WindowReturn::nativeState(*m_window) == WindowReturn::Native::gone) discardWindow();
    if (m_window) {
        WindowReturn::bringBack(*m_window, activationToken);
        Q_EMIT shown(m_window);
        return;
    }
    auto* window = new DetailedView(m_env);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(windowIdentifier);
    window->setWindowTitle(windowTitle);
    WindowFit::fit(*window, DetailedView::defaultWindowSize, DetailedView::minimumWindowSize);
    m_painted = false;
    window->installEventFilter(this);
    m_window = window;
    if (!m_watchingNative && QGuiApplication::platformName() == QLatin1String("xcb")) {
        qApp->installNativeEventFilter(this);
        m_watchingNative = true;
    }
    WindowReturn::showNew(*window, activationToken);
    Q_EMIT shown(window);
}

bool DashboardWindowController::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || !m_window || !m_window->internalWinId()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (destroyed->window != xcb_window_t(m_window->internalWinId())) return false;
    // Not from inside the event's delivery: the window goes from the loop.
    QPointer<DetailedView> gone = m_window;
    QMetaObject::invokeMethod(this, [this, gone] {
        if (gone && gone == m_window) discardWindow();
    }, Qt::QueuedConnection);
    return false;
}

void DashboardWindowController::discardWindow()
{
    DetailedView* dead = m_window;
    m_window = nullptr;
    dead->removeEventFilter(this);
    dead->deleteLater();
}

bool DashboardWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the window may be half destroyed when other events arrive.
    if (event->type() == QEvent::Paint && !m_painted && watched == m_window) {
        m_painted = true;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT firstFramePainted(); }, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::Close && watched == m_window && event->isAccepted() && quitsOnClose()) {
        // Nothing could bring the dashboard back: closing it is quitting, in order.
        QMetaObject::invokeMethod(this, m_env.quit, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

bool DashboardWindowController::quitsOnClose() const
{
    return m_env.quit && m_env.trayHostPresent && !m_env.trayHostPresent();
}

bool DashboardWindowController::isDashboardURL(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    return u.scheme().compare(QLatin1String("veltranmoor"), Qt::CaseInsensitive) == 0 &&
           u.host().compare(QLatin1String("dashboard"), Qt::CaseInsensitive) == 0 &&
           (u.path().isEmpty() || u.path() == QLatin1String("/")) && !u.hasQuery() && !u.hasFragment() &&
           u.userInfo().isEmpty() && u.port() == -1;
}

bool DashboardWindowController::handleRequest(const QString& request, const QString& activationToken)
{
    if (!request.trimmed().isEmpty() && !isDashboardURL(request)) return false;
    open(activationToken);
    return true;
}
