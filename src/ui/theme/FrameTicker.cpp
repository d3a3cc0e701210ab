#include "ui/theme/FrameTicker.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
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
            // A timer may wake a millisecond early: what is due at the next grid point runs now.
            if (t->m_dueAt >= 0 && t->m_dueAt <= FrameTicker::gridAtOrAfter(at)) t->frame(at);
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
};

qint64 FrameTicker::nowMs()
{
    return FrameClock::instance().now();
}

quint64 FrameTicker::wakeCount()
{
    return FrameClock::instance().wakes();
}

FrameTicker::FrameTicker(QWidget* owner, int intervalMs, std::function<bool(double)> tick)
    : QObject(owner),
      m_owner(owner),
      m_tick(std::move(tick)),
      m_interval(std::max(1, int(std::lround(double(intervalMs) / gridMs))) * gridMs)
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
    return m_offScreen;
}

void FrameTicker::startIfVisible()
{
    if (!m_wanted || isRunning() || !m_owner->isVisible() || windowOffScreen()) return;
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
    const qint64 dueAt = std::max(now, m_dueAt);
    m_lastPoint = dueAt;
    m_dueAt = -1;
    // Hidden, or shown but off the screen: no frames until it is back; the wish for frames
    // stays.
    if (!m_owner->isVisible() || windowOffScreen()) return;
    m_nextDelay = 0;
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
