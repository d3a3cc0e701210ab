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
    // Each animation's pace, here together so that they are weighed against each other.
    //
    // What follows a reading that changed (a gauge's arc, the health ring): every grid point
    // while it visibly moves, 25 frames a second, the rate a frame grab sees as a glide rather
    // than as jumps. It draws only where it has moved by a device pixel and stops at the first
    // point from which the rest of its motion would move nothing by one, so a small change costs a
    // few frames and a steady reading none.
    static constexpr int glideMs = gridMs;
    // How many frames such a glide takes: ten points of the grid, 0.4 s, the time a gauge's
    // spring (response 0.7 s, damping fraction 0.72) takes from rest to reach the reading (0.38 s),
    // so a reading every second is followed before the next; points at which it would move nothing
    // by a device pixel are left out.
    static constexpr int glideFrames = 10;
    // A slow pace for what moves on a window that stays on the desktop all day, unattended. With
    // shared-memory frames, Qt's xcb backing store makes a round
    // trip to the X server before it paints a region the server may not have read yet, so each
    // frame of a repeated animation costs about three wake-ups (the frame, the main thread
    // waiting for the reply, the X event thread reading it). A frame about once a second keeps
    // such a window, with a sample every second and the glides that follow it, under ten
    // wake-ups a second in any stretch (at two a second the HUD woke some 12.8 times); every
    // ticker of this pace lands on the same points, so they share those frames.
    static constexpr int ambientMs = 24 * gridMs;
    // How far an ambient frame may change the look, in levels of 255 on any colour channel: about
    // the least step of a dim grey the eye tells from a smooth swell. A swell of a given length and
    // depth thus needs as many frames as its steps, wherever they fall.
    static constexpr double ambientStepLevels = 2.0;
    // How many frames ambient motion may draw in any 5 s. Each frame of the HUD's card costs some
    // four wake-ups between the process and its X server, and the HUD with its X server is to stay
    // under 14 a second in its busiest 5 s, some 6 of which it spends at rest (samples, their
    // glides). Where a swell's steps of ambientStepLevels would take more frames than this, its
    // steps grow instead, to what this many frames allow: a swell keeps its length and depth
    // and is drawn in fewer, larger, equal steps.
    static constexpr int ambientFramesPer5s = 10;
    // A quarter of a grid step: the points of a ticker that asks for exactly this interval. A
    // swell drawn in equal steps has its frames where a step is reached, wherever that falls; on
    // the grid a frame would come up to 40 ms late, and a turn would be drawn off its crest.
    // Every fourth of these points is a grid point.
    static constexpr int fineMs = gridMs / 4;

    // `tick` gets the seconds since the previous frame and returns whether to keep going.
    // `intervalMs` is rounded to a whole number of grid steps (at least one), unless it is fineMs.
    FrameTicker(QWidget* owner, int intervalMs, std::function<bool(double)> tick);
    ~FrameTicker() override;

    // Asks for frames; they start now if the widget is visible, else when it is shown.
    void request();
    bool isRunning() const { return m_dueAt >= 0; }
    int intervalMs() const { return m_interval; }
    // From inside the tick: the next frame comes `ms` after the point this one was due at (at the
    // first of this ticker's own points from then) instead of the usual interval (a motion that
    // will not show for a while need not wake the loop until then).
    void delayNext(int ms);
    // From inside the tick: the next frame at the first of this ticker's points at or after `ms`
    // on the shared clock (a motion planned on the grid asks for the point its next frame is on).
    void nextFrameAt(qint64 ms);
    // From inside the tick: the point on the shared clock this frame was due at (it may run a
    // little before or after it).
    qint64 frameDueAt() const { return m_frameDue; }

    // Motion nobody asked for (a card's slow swells): besides resting off the screen, it rests
    // while the session is idle (the screen saver up or the screen locked) and resumes after.
    void setAmbient(bool ambient);
    // Whether the session is idle, as the desktop last said: set by the application's watch of
    // the desktop's screen saver, the one owner of this flag.
    static void setSessionIdle(bool idle);
    static bool sessionIdle();

    // The shared clock (ms), and how many times the shared timer has woken the loop for frames:
    // tickers whose frames ran in the same wake-up saw the same count.
    static qint64 nowMs();
    static quint64 wakeCount();
    // The first point of the grid at or after `ms` on the shared clock.
    static qint64 gridAtOrAfter(qint64 ms) { return pointAtOrAfter(ms, gridMs); }
    // The first multiple of `intervalMs` at or after `ms`: a ticker's own points.
    static qint64 pointAtOrAfter(qint64 ms, int intervalMs) { return (ms + intervalMs - 1) / intervalMs * intervalMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FrameClock;
    friend class CoverWatch;
    // The window system says `window` is now wholly covered, or no longer.
    static void coverChanged(WId window);
    void frame(qint64 now);
    void startIfVisible();
    void stopFrames();
    // Whether the owner's window, shown, was reported to have nothing of it on the screen
    // (minimised, on another desktop, wholly covered); starts following the window's exposure
    // when it first exists.
    bool windowOffScreen();
    // Whether this ticker is to rest now for a reason other than its widget (an idle session).
    bool resting() const;

    QWidget* m_owner;
    QPointer<QWindow> m_window;
    std::function<bool(double)> m_tick;
    int m_interval;
    qint64 m_dueAt = -1;  // on the shared clock; -1 when no frame is due
    qint64 m_lastFrame = 0;
    qint64 m_lastPoint = 0;  // the point the last frame was due at
    qint64 m_frameDue = -1;  // the point the frame under way was due at
    int m_nextDelay = 0;  // set by delayNext within a tick
    qint64 m_nextAt = -1;  // set by nextFrameAt within a tick
    bool m_ambient = false;
    bool m_wanted = false;
    bool m_offScreen = false;
};
