#pragma once

#include "ui/theme/PaletteTheme.h"

#include <QFocusFrame>
#include <QList>
#include <QPointer>

class QPainter;
class QRectF;
class ThemeManager;

// Keyboard focus, drawn the same way on every control of every window: a ring in the palette's
// focus colour. Controls that show focus on a part of themselves (a picker's segment) paint it
// with paint(); every other control gets it from FocusRingFollower, which draws it just outside
// the focused control, so no control has to remember to.
namespace FocusRing {

constexpr qreal width = 2;
// How far outside the control the ring lies.
constexpr int margin = 3;

// The palette's focus colour: its accent, its lightness moved just far enough to stand out by
// 3:1 on the palette's background, surface and raised surface, and on `also` (what the ring
// lies on where that is none of them).
QColor color(const PaletteTheme& theme, const QList<QColor>& also = {});

// Marks `area` as painted on `ground` whatever the palette (the dashboard's sidebar, the
// blackout): a ring inside it stands out on that ground rather than on the palette's surfaces.
void paintedOn(QWidget* area, const QColor& ground);

// The ring's colour around `control`: on the ground of its area where it has one, else the
// palette's focus colour.
QColor colorFor(const QWidget* control, const PaletteTheme& theme);

// The ring along the inside of `box`, with corners of `radius`.
void paint(QPainter& p, const QRectF& box, qreal radius, const QColor& ring);

// Marks `control` as one that paints its own ring (with paint()): the follower leaves it.
void drawnByControl(QWidget* control);

}  // namespace FocusRing

// The ring around the focused control, laid just outside it in its parent, or in the nearest
// ancestor with room for it where the control reaches its parent's edge. A focus frame, so the accessible tree leaves it out.
class FocusRingFrame final : public QFocusFrame {
    Q_OBJECT
public:
    FocusRingFrame(ThemeManager& themes, QWidget* parent);
    void track(QWidget* control);
    QWidget* control() const { return m_control; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();

    ThemeManager& m_themes;
    QPointer<QWidget> m_control;
    // The control and its ancestors below the ring's parent: their moves move the ring.
    QList<QPointer<QWidget>> m_moving;
};

// Follows the application's keyboard focus in all its windows and keeps one FocusRingFrame
// around the focused control. Focus a pointer click gave shows no ring: the ring is for the
// keyboard, which must see where it is.
class FocusRingFollower final : public QObject {
    Q_OBJECT
public:
    explicit FocusRingFollower(ThemeManager& themes, QObject* parent = nullptr);
    ~FocusRingFollower() override;
    // The control the ring is around now, if any.
    QWidget* ringed() const;

private:
    void follow(QWidget* now);

    ThemeManager& m_themes;
    QPointer<FocusRingFrame> m_frame;
};
