#include "ui/theme/FocusRing.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>

namespace {
const char* const drawnByControlProperty = "focusRingDrawnByControl";
const char* const groundProperty = "focusRingGround";

bool isViewport(const QWidget* w)
{
    const auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// Where the ring around `control` lives: its parent, or, where the control reaches its parent's
// edge (a picker's segment, a stepper's button), the nearest ancestor that holds the whole ring,
// so the ring is not cut back onto the control's own fill. It stops at a scrolled page (a ring
// above the page would stay behind when the page scrolls) and at the window.
QWidget* homeOf(const QWidget* control)
{
    const int m = FocusRing::margin;
    QWidget* home = control->parentWidget();
    QRect ring = control->geometry().adjusted(-m, -m, m, m);
    while (!home->rect().contains(ring) && !home->isWindow() && home->parentWidget() && !isViewport(home->parentWidget())) {
        ring.translate(home->pos());
        home = home->parentWidget();
    }
    return home;
}

// `accent` with its lightness moved just far enough to stand out by 3:1 on every one of `grounds`.
QColor colorOn(const QColor& accent, const QList<QColor>& grounds)
{
    return inkOn(accent, grounds, 3.0);
}

// The ground the nearest area marked by paintedOn() under `control` (itself included) is painted on.
std::optional<QColor> groundOf(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant ground = w->property(groundProperty);
        if (ground.isValid()) return ground.value<QColor>();
    }
    return std::nullopt;
}

}  // namespace

namespace FocusRing {

QColor color(const PaletteTheme& theme, const QList<QColor>& also)
{
    QList<QColor> around{theme.background, over(theme.surface, theme.background), over(theme.surfaceElevated, theme.background)};
    for (const QColor& c : also) around << over(c, theme.background);
    return colorOn(theme.accent, around);
}

void paintedOn(QWidget* area, const QColor& ground)
{
    if (area) area->setProperty(groundProperty, ground);
}

QColor colorFor(const QWidget* control, const PaletteTheme& theme)
{
    const std::optional<QColor> ground = groundOf(control);
    return ground ? colorOn(theme.accent, {*ground}) : color(theme);
}

void paint(QPainter& p, const QRectF& box, qreal radius, const QColor& ring)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, width));
    const qreal inset = width / 2;
    p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
    p.restore();
}

void drawnByControl(QWidget* control)
{
    if (control) control->setProperty(drawnByControlProperty, true);
}

}  // namespace FocusRing

FocusRingFrame::FocusRingFrame(ThemeManager& themes, QWidget* parent) : QFocusFrame(parent), m_themes(themes)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(&themes, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

void FocusRingFrame::track(QWidget* control)
{
    for (const QPointer<QWidget>& w : std::as_const(m_moving))
        if (w) w->removeEventFilter(this);
    m_moving.clear();
    m_control = control;
    if (!control) {
        hide();
        return;
    }
    QWidget* home = homeOf(control);
    if (parentWidget() != home) setParent(home);
    // The control and each ancestor between it and the ring's home move the control within it.
    for (QWidget* w = control; w && w != home; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_moving << w;
    }
    place();
}

void FocusRingFrame::place()
{
    QWidget* parent = parentWidget();
    if (!m_control || !parent || !m_control->isVisible() || !parent->isAncestorOf(m_control)) {
        hide();
        return;
    }
    const int m = FocusRing::margin;
    const QRect control(m_control->mapTo(parent, QPoint(0, 0)), m_control->size());
    const QRect around = control.adjusted(-m, -m, m, m).intersected(parent->rect());
    setGeometry(around);
    raise();
    show();
    update();
}

bool FocusRingFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (std::any_of(m_moving.cbegin(), m_moving.cend(), [watched](const QPointer<QWidget>& w) { return w == watched; })) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange: place(); break;
        default: break;
        }
    }
    return false;
}

void FocusRingFrame::paintEvent(QPaintEvent*)
{
    if (!m_control) return;
    QPainter p(this);
    FocusRing::paint(p, QRectF(rect()), 6, FocusRing::colorFor(m_control, m_themes.current()));
}

FocusRingFollower::FocusRingFollower(ThemeManager& themes, QObject* parent) : QObject(parent), m_themes(themes)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

FocusRingFollower::~FocusRingFollower()
{
    delete m_frame.data();
}

QWidget* FocusRingFollower::ringed() const
{
    return m_frame && m_frame->isVisible() ? m_frame->control() : nullptr;
}

void FocusRingFollower::follow(QWidget* now)
{
    const bool ringed = now && !now->isWindow() && now->parentWidget() && !now->property(drawnByControlProperty).toBool() &&
                        QGuiApplication::mouseButtons() == Qt::NoButton;
    if (!ringed) {
        if (m_frame) m_frame->track(nullptr);
        return;
    }
    // The frame lives among the control's siblings, so it goes when their parent goes; a new
    // one is made for the next control then.
    if (!m_frame) m_frame = new FocusRingFrame(m_themes, now->parentWidget());
    m_frame->track(now);
}
