#pragma once

#include "ui/theme/FrameTicker.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

// A value gliding from one reading to the next over a fixed time and curve, like a property
// animation, but it wakes only when the value has moved far enough to show: a change of a few
// pixels costs a few frames, not sixty a second. Frames of every animation fall on one shared
// grid of 25 a second, so animations running together wake the main loop together; the last
// frame lands on the target once the duration is over, or earlier, on the last frame that moves
// by a visible step, when the rest of the motion would not show. An animation that wakes takes
// along the others whose next frame is on the following grid point.
class SteppedAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = FrameTicker::gridMs;

    SteppedAnimation(int durationMs, QEasingCurve curve, QObject* parent = nullptr);
    ~SteppedAnimation() override;

    // `visibleStep` is the smallest change of value that shows on screen (a device pixel). A
    // change smaller than that starts nothing: the value stays at `from` and no frame is planned.
    void start(double from, double to, double visibleStep);
    // A reading's change, as a gauge follows it: it glides (as start) when someone may be
    // watching and the reading had stood still before it; otherwise it is drawn at once, the
    // value set and valueChanged sent before this returns, so it is painted with whatever else
    // the same reading changed and wakes nothing later. Drawn at once:
    // - while the session is idle (the screen saver up or the screen locked): nobody sees it;
    // - when the previous change came less than two glide lengths before: readings that keep
    //   moving (a short poll on a busy machine) would keep the gauge gliding from one to the next,
    //   some ten frames a second for as long as the machine stays busy, each frame costing the
    //   process and its window system several wake-ups. A change after a pause glides;
    // - when the glides that followed readings (every gauge's together) have spent their
    //   allowance of frames (below) and fewer than two are left. A glide that would take more
    //   than are left is drawn in fewer, larger, equal steps over the same time.
    void follow(double from, double to, double visibleStep);
    // The glides that follow readings draw their frames from one allowance: it holds
    // followFramesAtOnce frames at most, and comes back at followFramesPer5s frames every 5 s.
    // A frame costs the dashboard and its X server some five wake-ups and about a millisecond of
    // CPU between them (a paint, a round trip and a copy to the screen), as much as a sample's
    // own repaint. After a pause (at the default poll of 10 s, every sample) a reading's glides
    // have the whole allowance: the ring's point of score takes three frames and a bar's change
    // about three. At a 1 s poll on a busy desktop the score and a bar change together every
    // few seconds and would glide about nine frames between them: there they share three frames
    // every 5 s, and what finds fewer than two left is drawn with its sample.
    static constexpr int followFramesAtOnce = 6;
    static constexpr int followFramesPer5s = 3;
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    double value() const { return m_value; }
    // Frames the current motion wakes for, the last one included.
    int plannedFrames() const { return int(m_frames.size()); }
    // When the frames still to come are due, on the shared clock (ms): multiples of the interval.
    std::vector<qint64> plannedFrameTimes() const;

    // A short glide from `from` to `to` over `points` points of the frame grid along `curve`
    // (one that never turns back): the frames worth drawing, each on the point it falls on (1 is
    // the first after the start). A point at which the value would have moved less than
    // `visibleStep` (a device pixel) since the last frame is left out, and when what is left of
    // the motion after a frame is less than that, that frame lands on `to` instead: every frame
    // moves the value by a visible step at least, and the last one is `to`. The first frame is on
    // the first point (the ones before it, that would show nothing, are dropped from the front).
    // A change of less than a step plans no frame at all.
    struct GlideFrame {
        int point;
        double value;
    };
    static std::vector<GlideFrame> glidePlan(double from, double to, double visibleStep, int points,
                                             const QEasingCurve& curve);

Q_SIGNALS:
    void valueChanged(double value);

private:
    struct Frame {
        qint64 atMs;  // on the shared clock
        double value;
    };
    void frame();
    // Shows the newest frame due at `now` (shared clock) and schedules the one after.
    void show(qint64 now);
    void scheduleNext();

    int m_duration;
    QEasingCurve m_curve;
    qint64 m_lastChangeMs = -1;  // on the shared clock: when follow last saw the value move
    QTimer m_timer;
    std::vector<Frame> m_frames;
    size_t m_next = 0;
    double m_value = 0;
};
