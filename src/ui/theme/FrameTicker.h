#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>

class QWidget;

// Drives a widget's animation frames. It runs only while the widget is visible, its window is
// on the screen, and the tick asks for more, so an idle, hidden or minimised window costs no
// wake-ups.
//
// Every ticker of the process steps on one grid of `gridMs` on one clock, woken by one timer:
// animations that run at the same time (two gauges settling, a card breathing beside them)
// wake the main loop once per frame between them, and what they ask to be repainted is painted
// and handed to the window system together. On X11 with shared-memory frames, each handing-over
// of a region painted again costs a round trip to the server, so frames that fall apart cost
// the process two or three wake-ups each.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int gridMs = 40;

    // `tick` gets the seconds since the previous frame and returns whether to keep going.
    // `intervalMs` is rounded to a whole number of grid steps (at least one).
    FrameTicker(QWidget* owner, int intervalMs, std::function<bool(double)> tick);
    ~FrameTicker() override;

    // Asks for frames; they start now if the widget is visible, else when it is shown.
    void request();
    bool isRunning() const { return m_dueAt >= 0; }
    int intervalMs() const { return m_interval; }
    // From inside the tick: the next frame comes after `ms` (on the grid) instead of the usual
    // interval (a motion that will not show for a while need not wake the loop until then).
    void delayNext(int ms);

    // The shared clock (ms), and how many times the shared timer has woken the loop for frames:
    // tickers whose frames ran in the same wake-up saw the same count.
    static qint64 nowMs();
    static quint64 wakeCount();
    // The first point of the grid at or after `ms` on the shared clock.
    static qint64 gridAtOrAfter(qint64 ms) { return (ms + gridMs - 1) / gridMs * gridMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FrameClock;
    void frame(qint64 now);
    void startIfVisible();
    void stopFrames();
    // Whether the owner's window, shown, was reported to have nothing of it on the screen
    // (minimised, on another desktop); starts following the window's exposure when it first
    // exists.
    bool windowOffScreen();

    QWidget* m_owner;
    QPointer<QWindow> m_window;
    std::function<bool(double)> m_tick;
    int m_interval;
    qint64 m_dueAt = -1;  // on the shared clock; -1 when no frame is due
    qint64 m_lastFrame = 0;
    int m_nextDelay = 0;  // set by delayNext within a tick
    bool m_wanted = false;
    bool m_offScreen = false;
};
