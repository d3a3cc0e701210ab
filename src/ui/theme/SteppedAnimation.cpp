#include "ui/theme/SteppedAnimation.h"

#include "ui/theme/FrameTicker.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The frame tickers' clock: these frames fall on the same grid points as theirs, so a ring
// gliding beside a breathing card wakes the main loop with it.
qint64 sharedNowMs()
{
    return FrameTicker::nowMs();
}

// The frames the glides that follow readings may still plan, as of `atMs` on the shared clock.
struct Allowance {
    double frames = SteppedAnimation::followFramesAtOnce;
    qint64 atMs = 0;
    // Brought up to `now`: it comes back at its pace, up to what it holds at most.
    double at(qint64 now)
    {
        if (now > atMs) {
            frames = std::min<double>(SteppedAnimation::followFramesAtOnce,
                                      frames + double(now - atMs) * SteppedAnimation::followFramesPer5s / 5000.0);
            atMs = now;
        }
        return frames;
    }
};
Allowance& sharedAllowance()
{
    static Allowance allowance;
    return allowance;
}

// Every animation of the main thread, so that one waking can take others along.
std::vector<SteppedAnimation*>& animations()
{
    static std::vector<SteppedAnimation*> all;
    return all;
}

}  // namespace

SteppedAnimation::SteppedAnimation(int durationMs, QEasingCurve curve, QObject* parent)
    : QObject(parent), m_duration(std::max(durationMs, 1)), m_curve(std::move(curve))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SteppedAnimation::frame);
    animations().push_back(this);
}

SteppedAnimation::~SteppedAnimation()
{
    auto& all = animations();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void SteppedAnimation::start(double from, double to, double visibleStep)
{
    m_timer.stop();
    m_frames.clear();
    m_next = 0;
    m_value = from;
    const double step = std::max(std::abs(visibleStep), 1e-9);
    // A move of less than a device pixel would show nothing, yet its last frame would wake the
    // loop once the duration is over, after every reading that barely moved: it does not start.
    // What is shown stays where it is, so moves that add up to a pixel glide once they do.
    if (!(std::abs(to - from) >= step)) return;
    // The frames are worked out now, on the shared grid: one wherever the value has moved by a
    // visible step since the last one shown, and the last on the first grid point once the
    // duration is over.
    const qint64 begin = sharedNowMs();
    const qint64 end = FrameTicker::gridAtOrAfter(begin + m_duration);
    double shown = from;
    for (qint64 at = FrameTicker::gridAtOrAfter(begin + 1); at < end; at += frameIntervalMs) {
        const double progress = std::min(1.0, double(at - begin) / m_duration);
        const double v = from + (to - from) * m_curve.valueForProgress(progress);
        if (std::abs(v - shown) >= step) {
            m_frames.push_back({at, v});
            shown = v;
        }
    }
    // An easing curve's tail moves less than a step: when what is left after the last visible
    // frame is less than that, that frame lands on `to` and the motion ends there. A frame at the
    // end of the duration would change no pixel, yet wake the loop and the window system (with a
    // short move, one wake-up in four or five of the glide).
    if (!m_frames.empty() && std::abs(to - m_frames.back().value) < step)
        m_frames.back().value = to;
    else
        m_frames.push_back({end, to});
    scheduleNext();
}

void SteppedAnimation::follow(double from, double to, double visibleStep)
{
    const qint64 now = sharedNowMs();
    const bool restless = m_lastChangeMs >= 0 && now - m_lastChangeMs < 2 * qint64(m_duration);
    m_lastChangeMs = now;
    // What the glides that followed readings have left, all gauges together.
    Allowance& allowance = sharedAllowance();
    const int left = int(std::floor(allowance.at(now) + 1e-9));
    if (!restless && !FrameTicker::sessionIdle() && left >= 2) {
        // Within what is left: a glide that would take more frames is drawn in fewer, larger,
        // equal steps, over the same time and curve.
        double step = std::abs(visibleStep);
        start(from, to, step);
        while (plannedFrames() > left) {
            step = std::max(step * 1.25, std::abs(to - from) / left);
            start(from, to, step);
        }
        if (plannedFrames() > 0) {
            allowance.frames -= plannedFrames();
            return;
        }
        // Less than a visible step: what is shown stays, as with start. (A visible change whose
        // step grew past it is drawn at once below.)
        if (std::abs(to - from) < std::abs(visibleStep)) return;
    }
    stop();
    m_value = to;
    Q_EMIT valueChanged(to);
}

void SteppedAnimation::stop()
{
    m_timer.stop();
    m_frames.clear();
    m_next = 0;
}

std::vector<SteppedAnimation::GlideFrame> SteppedAnimation::glidePlan(double from, double to, double visibleStep,
                                                                       int points, const QEasingCurve& curve)
{
    std::vector<GlideFrame> frames;
    const double step = std::max(std::abs(visibleStep), 1e-9);
    if (!std::isfinite(from) || !std::isfinite(to) || std::abs(to - from) < step) return frames;
    points = std::max(points, 1);
    double shown = from;
    for (int i = 1; i <= points; ++i) {
        const double v = i == points ? to : from + (to - from) * curve.valueForProgress(double(i) / points);
        if (std::abs(v - shown) < step) continue;
        frames.push_back({i, v});
        shown = v;
    }
    // The tail an easing curve ends with moves less than a step a point: the last frame that
    // showed a change takes the value the whole way.
    if (!frames.empty() && frames.back().value != to) frames.back().value = to;
    // A small change's first visible point may lie a few points on: the glide starts with it
    // (the figure beside the arc changes at once, and a start that shows nothing wakes for nothing).
    if (!frames.empty()) {
        const int shift = frames.front().point - 1;
        for (GlideFrame& f : frames) f.point -= shift;
    }
    return frames;
}

std::vector<qint64> SteppedAnimation::plannedFrameTimes() const
{
    std::vector<qint64> times;
    for (size_t i = m_next; i < m_frames.size(); ++i) times.push_back(m_frames[i].atMs);
    return times;
}

void SteppedAnimation::scheduleNext()
{
    if (m_next >= m_frames.size()) return;
    m_timer.start(int(std::max<qint64>(0, m_frames[m_next].atMs - sharedNowMs())));
}

void SteppedAnimation::frame()
{
    const qint64 now = sharedNowMs();
    // Animations whose next frame falls on the following grid point show it now, with this
    // one: the ring and the bars after a sample wake the loop once instead of each in turn. A
    // motion's last frame keeps its time, so none ends before the frame its curve planned last.
    std::vector<QPointer<SteppedAnimation>> along;
    for (SteppedAnimation* other : animations()) {
        if (other == this || !other->m_timer.isActive() || other->m_next + 1 >= other->m_frames.size()) continue;
        if (other->m_frames[other->m_next].atMs <= now + frameIntervalMs) along.emplace_back(other);
    }
    show(now);
    for (const QPointer<SteppedAnimation>& other : along) {
        if (other && other->m_timer.isActive() && other->m_next < other->m_frames.size())
            other->show(other->m_frames[other->m_next].atMs);
    }
}

void SteppedAnimation::show(qint64 now)
{
    // A late wake-up shows the newest frame due and skips the ones it missed.
    size_t due = m_next;
    while (due + 1 < m_frames.size() && m_frames[due + 1].atMs <= now) ++due;
    if (due >= m_frames.size()) return;
    m_value = m_frames[due].value;
    m_next = due + 1;
    if (m_next < m_frames.size()) {
        scheduleNext();
    } else {
        m_timer.stop();
        m_frames.clear();
        m_next = 0;
    }
    Q_EMIT valueChanged(m_value);
}
