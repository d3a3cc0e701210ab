#include "ui/theme/FrameTicker.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// The one timer behind every ticker of the main thread. It wakes at the earliest grid point a
// ticker is due at and runs every ticker due by then, in one pass.
class FrameClock : public QObject {
public:
    static FrameClock& instance()
    {
        // Made on first use, on the main thread, and kept to the end: a timer outliving the
        // application object is never stopped from a destructor at exit.
        static FrameClock* clock = new FrameClock;
        return *clock;
    }
    qint64 now() const { return m_clock.elapsed(); }
    quint64 wakes() const { return m_wakes; }
    bool idle() const { return m_idle; }
    void setIdle(bool idle)
    {
        if (idle == m_idle) return;
        m_idle = idle;
        forEach([idle](FrameTicker* t) {
            if (!t->m_ambient) return;
            if (idle) t->stopFrames();
            else t->startIfVisible();
        });
    }
    // Each ticker, those that go away meanwhile skipped.
    template <typename F>
    void forEach(F f)
    {
        const std::vector<FrameTicker*> all = m_tickers;
        for (FrameTicker* t : all)
            if (std::find(m_tickers.begin(), m_tickers.end(), t) != m_tickers.end()) f(t);
    }

    void add(FrameTicker* ticker)
    {
        if (std::find(m_tickers.begin(), m_tickers.end(), ticker) == m_tickers.end()) m_tickers.push_back(ticker);
        rearm();
    }
    void remove(FrameTicker* ticker)
    {
        m_tickers.erase(std::remove(m_tickers.begin(), m_tickers.end(), ticker), m_tickers.end());
        rearm();
    }
    void rearm()
    {
        if (m_firing) return;  // the pass re-arms once it is done
        qint64 earliest = -1;
        for (const FrameTicker* t : m_tickers) {
            if (t->m_dueAt >= 0 && (earliest < 0 || t->m_dueAt < earliest)) earliest = t->m_dueAt;
        }
        if (earliest < 0) {
            m_timer.stop();
            return;
        }
        if (m_timer.isActive() && m_armedFor == earliest) return;
        m_armedFor = earliest;
        m_timer.start(int(std::max<qint64>(0, earliest - now())));
    }

private:
    FrameClock()
    {
        m_clock.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FrameClock::fire);
    }
    void fire()
    {
        ++m_wakes;
        const qint64 at = now();
        m_firing = true;
        // A ticker may stop or start others from its tick: work on a copy, and skip any that
        // went away meanwhile.
        const std::vector<FrameTicker*> due = m_tickers;
        for (FrameTicker* t : due) {
            if (std::find(m_tickers.begin(), m_tickers.end(), t) == m_tickers.end()) continue;
            // A timer may wake a millisecond early: what is due at the next point runs now (the
            // next fine point, so that a frame due on the grid never runs half a step early).
            if (t->m_dueAt >= 0 && t->m_dueAt <= FrameTicker::pointAtOrAfter(at, FrameTicker::fineMs)) t->frame(at);
        }
        m_firing = false;
        rearm();
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<FrameTicker*> m_tickers;
    qint64 m_armedFor = -1;
    quint64 m_wakes = 0;
    bool m_firing = false;
    bool m_idle = false;
};

// Which windows of the process the X server reports wholly covered by others. Qt counts a
// covered window as exposed and goes on painting it; the server says so with a visibility
// notice, asked for here for each window with frames. Under a compositing manager every
// window counts as visible, and nothing changes.
class CoverWatch final : public QAbstractNativeEventFilter {
public:
    static CoverWatch* instance()
    {
        static CoverWatch* watch = create();
        return watch;
    }

    void watch(QWindow* window)
    {
        const xcb_window_t id = xcb_window_t(window->winId());
        if (std::find(m_watched.begin(), m_watched.end(), id) != m_watched.end()) return;
        m_watched.push_back(id);
        // Added to what Qt asked of the window, which is kept.
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, id), nullptr), &std::free);
        if (!attributes) return;
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        if (mask != attributes->your_event_mask) xcb_change_window_attributes(m_connection, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    bool covered(const QWindow* window) const
    {
        return std::find(m_covered.begin(), m_covered.end(), xcb_window_t(window->winId())) != m_covered.end();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            forget(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
            return false;
        }
        if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
        const auto* notice = static_cast<const xcb_visibility_notify_event_t*>(message);
        if (std::find(m_watched.begin(), m_watched.end(), notice->window) == m_watched.end()) return false;
        const bool covered = notice->state == XCB_VISIBILITY_FULLY_OBSCURED;
        const auto at = std::find(m_covered.begin(), m_covered.end(), notice->window);
        if (covered == (at != m_covered.end())) return false;
        if (covered) m_covered.push_back(notice->window);
        else m_covered.erase(at);
        FrameTicker::coverChanged(WId(notice->window));
        return false;
    }

private:
    explicit CoverWatch(xcb_connection_t* connection) : m_connection(connection) {}
    static CoverWatch* create()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return nullptr;
        // Lives as long as the application's connection: the filter is never taken off.
        auto* watch = new CoverWatch(connection);
        qApp->installNativeEventFilter(watch);
        return watch;
    }
    void forget(xcb_window_t id)
    {
        m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), id), m_watched.end());
        m_covered.erase(std::remove(m_covered.begin(), m_covered.end(), id), m_covered.end());
    }

    xcb_connection_t* m_connection;
    std::vector<xcb_window_t> m_watched;
    std::vector<xcb_window_t> m_covered;
};

qint64 FrameTicker::nowMs()
{
    return FrameClock::instance().now();
}

quint64 FrameTicker::wakeCount()
{
    return FrameClock::instance().wakes();
}

void FrameTicker::setSessionIdle(bool idle)
{
    FrameClock::instance().setIdle(idle);
}

bool FrameTicker::sessionIdle()
{
    return FrameClock::instance().idle();
}

void FrameTicker::setAmbient(bool ambient)
{
    m_ambient = ambient;
    if (resting()) stopFrames();
    else startIfVisible();
}

bool FrameTicker::resting() const
{
    return m_ambient && FrameClock::instance().idle();
}

FrameTicker::FrameTicker(QWidget* owner, int intervalMs, std::function<bool(double)> tick)
    : QObject(owner),
      m_owner(owner),
      m_tick(std::move(tick)),
      m_interval(intervalMs == fineMs ? fineMs : std::max(1, int(std::lround(double(intervalMs) / gridMs))) * gridMs)
{
    owner->installEventFilter(this);
    FrameClock::instance().add(this);
}

FrameTicker::~FrameTicker()
{
    FrameClock::instance().remove(this);
}

void FrameTicker::request()
{
    m_wanted = true;
    // A frame put off by delayNext comes at the usual interval again: something new moves.
    if (isRunning()) {
        const qint64 usual = (m_lastPoint + m_interval) / m_interval * m_interval;
        if (m_dueAt > usual) {
            m_dueAt = std::max(usual, pointAtOrAfter(nowMs(), m_interval));
            FrameClock::instance().rearm();
        }
        return;
    }
    startIfVisible();
}

bool FrameTicker::windowOffScreen()
{
    // The window exists once shown; from then on its exposure is followed.
    QWindow* window = m_owner->window()->windowHandle();
    if (window && window != m_window) {
        if (m_window) m_window->removeEventFilter(this);
        m_window = window;
        m_offScreen = false;
        window->installEventFilter(this);
    }
    if (!m_window || !m_window->handle()) return m_offScreen;
    CoverWatch* covers = CoverWatch::instance();
    if (!covers) return m_offScreen;
    covers->watch(m_window);
    return m_offScreen || covers->covered(m_window);
}

void FrameTicker::coverChanged(WId window)
{
    FrameClock::instance().forEach([window](FrameTicker* t) {
        if (!t->m_window || !t->m_window->handle() || t->m_window->winId() != window) return;
        if (t->windowOffScreen()) t->stopFrames();
        else t->startIfVisible();
    });
}

void FrameTicker::startIfVisible()
{
    if (!m_wanted || isRunning() || !m_owner->isVisible() || windowOffScreen() || resting()) return;
    const qint64 now = nowMs();
    m_lastFrame = now;
    // The first frame on the first grid point a whole interval away, so that frames of tickers
    // with the same interval fall on the same points.
    m_dueAt = (now + m_interval) / m_interval * m_interval;
    m_lastPoint = m_dueAt - m_interval;
    FrameClock::instance().rearm();
}

void FrameTicker::stopFrames()
{
    if (!isRunning()) return;
    m_dueAt = -1;
    FrameClock::instance().rearm();
}

void FrameTicker::frame(qint64 now)
{
    const double dt = double(now - m_lastFrame) / 1000.0;
    m_lastFrame = now;
    // A frame may run a little before the point it was due at (with a ticker due then): the
    // next one is counted from that point, so it is not due again at once.
    const qint64 pointDue = m_dueAt;
    m_frameDue = pointDue;
    const qint64 dueAt = std::max(now, m_dueAt);
    m_lastPoint = dueAt;
    m_dueAt = -1;
    // Hidden, or shown but off the screen, or resting: no frames until it is back; the wish for
    // frames stays.
    if (!m_owner->isVisible() || windowOffScreen() || resting()) return;
    m_nextDelay = 0;
    m_nextAt = -1;
    if (!m_tick(dt)) {
        m_wanted = false;
        return;
    }
    // The next frame on the next point of this ticker's own interval, or on a later one when the
    // tick put it off: either way where the other tickers of its pace step too. A delay counts
    // from the point the frame was due at: a frame that ran a little late and asked for the next
    // point one interval on gets that point, not the one after it.
    const qint64 next = (dueAt + m_interval) / m_interval * m_interval;
    m_dueAt = m_nextDelay > 0 ? std::max(next, pointAtOrAfter(pointDue + m_nextDelay, m_interval)) : next;
    if (m_nextAt >= 0) m_dueAt = std::max(next, pointAtOrAfter(m_nextAt, m_interval));
}

void FrameTicker::nextFrameAt(qint64 ms)
{
    m_nextAt = ms;
}

void FrameTicker::delayNext(int ms)
{
    m_nextDelay = std::max(ms, 1);
}

bool FrameTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner) {
        if (event->type() == QEvent::Hide) {
            stopFrames();
        } else if (event->type() == QEvent::Show) {
            // A window being shown is not exposed yet; frames start with the show all the same.
            m_offScreen = false;
            startIfVisible();
        }
    } else if (watched == m_window && event->type() == QEvent::Expose) {
        // Taken off the screen while shown (its exposed flag is set before the event is sent),
        // or back on it: frames stop or resume at once.
        m_offScreen = !m_window->isExposed() && m_window->isVisible();
        if (m_offScreen) stopFrames();
        else startIfVisible();
    }
    return QObject::eventFilter(watched, event);
}
