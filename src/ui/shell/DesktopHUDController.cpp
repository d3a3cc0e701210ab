#include "ui/shell/DesktopHUDController.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/AllDesktopsPin.h"
#include "ui/WaylandFit.h"
#include "ui/WindowFit.h"

#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <memory>

DesktopHUDPanel::DesktopHUDPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("DesktopHUDPanel"));
    setWindowTitle(QStringLiteral("Veltranmoor HUD"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DesktopHUDPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT keyboardReleased();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopHUDPanel::mousePressEvent(QMouseEvent* event)
{
    // A press that no control took lands here: the background drags the panel, once the
    // pointer has moved far enough with the button held.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressAt = event->globalPosition().toPoint();
    m_startPlace = pos();
    m_dragging = false;
}

QPoint DesktopHUDPanel::dragPlace(QPoint start, QPoint travel, const QRect& screen)
{
    QPoint to = start + travel;
    if (screen.isValid() && to.y() < screen.top()) to.setY(screen.top());
    return to;
}

void DesktopHUDPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt) return QWidget::mouseMoveEvent(event);
    // A release this window never saw: the drag is over.
    if (!(event->buttons() & Qt::LeftButton)) return endDrag();
    const QPoint pointer = event->globalPosition().toPoint();
    const QPoint travel = pointer - *m_pressAt;
    if (!m_dragging) {
        if (travel.manhattanLength() < QApplication::startDragDistance()) return;
        m_dragging = true;
        if (WaylandFit::applies()) {
            // The compositor alone places the window: it moves it from here to the release.
            if (windowHandle()) windowHandle()->startSystemMove();
            m_pressAt.reset();
            m_dragging = false;
            return;
        }
    }
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = this->screen();
    move(dragPlace(m_startPlace, travel, screen ? screen->geometry() : QRect()));
}

void DesktopHUDPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) endDrag();
    QWidget::mouseReleaseEvent(event);
}

void DesktopHUDPanel::endDrag()
{
    const bool dragged = m_dragging;
    m_pressAt.reset();
    m_dragging = false;
    if (dragged) Q_EMIT dragFinished();
}

DesktopHUDController::DesktopHUDController(DesktopHUDDeps deps, QObject* parent) : QObject(parent), m_d(std::move(deps)) {}

DesktopHUDController::~DesktopHUDController()
{
    if (!m_panel) return;
    DesktopHUDPanel* panel = m_panel.data();
    WindowFit::shareScreenWith(nullptr);
    panel->removeEventFilter(this);
    delete panel;
}

void DesktopHUDController::build()
{
    auto* panel = new DesktopHUDPanel;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<DesktopHUDController> self(this);
    connect(panel, &DesktopHUDPanel::keyboardReleased, this, [this] {
        if (m_keyboardFrom && m_keyboardFrom->isVisible()) m_keyboardFrom->activateWindow();
        else if (QWidget* focus = m_panel->focusWidget()) focus->clearFocus();
        m_keyboardFrom = nullptr;
    });
    QWidget* content = m_d.makeContent ? m_d.makeContent([self] {
        if (self) self->hide();
    })
                                       : nullptr;
    QSize size = defaultSize;
    QScrollArea* scroll = nullptr;
    if (content) {
        // A screen shorter than the HUD scrolls its content instead of cutting it off.
        scroll = new QScrollArea(panel);
        scroll->setObjectName(QStringLiteral("HUDScroll"));
        // Not a stop of its own for the keyboard: a scroll area takes focus by default, and as
        // the first in the chain it took it whenever the panel was activated, ringed whole (and
        // every frame of the panel drew that ring again). Tab goes to its controls, and the one
        // reached is scrolled into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        const QSize fitting = content->sizeHint();
        if (fitting.width() > 0 || fitting.height() > 0) size = fitting.expandedTo(QSize(1, 1));
    }
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->geometry();
    std::optional<QRect> primary;
    if (QScreen* screen = QGuiApplication::primaryScreen()) primary = screen->availableGeometry();
    panel->resize(size);

    const std::optional<QString> saved = m_d.defaults.getString(frameKey);
    const QPoint placed = placement(saved, screens, primary, panel->size());
    panel->move(placed);
    // A screen shorter than the panel cuts it (its content scrolls), and a remembered place near
    // a screen's edge still shows the whole panel.
    WindowFit::keepInside(*panel, scroll ? scroll->verticalScrollBar()->sizeHint().width() : 0);
    m_chosenPlaces = {placed, panel->pos()};
    if (saved) m_knownOrigin = parseOrigin(*saved).toPoint();
    panel->installEventFilter(this);
    connect(panel, &DesktopHUDPanel::dragFinished, this, [this] {
        if (m_panel) rememberPlace(m_panel->pos());
    });
    m_panel = panel;
    // The application's windows open beside it when the screen is too small for both.
    WindowFit::shareScreenWith(panel);
}

void DesktopHUDController::pinToAllDesktops()
{
    if (m_d.pin && m_panel) m_d.pin->pin(quintptr(m_panel->winId()));
}

const QString DesktopHUDController::waylandLimits = QStringLiteral(
    "[Veltranmoor] On Wayland the compositor places the HUD like any window: it cannot stay on top of other "
    "applications, open at the top-right corner or show on every desktop; it opens in front of the dashboard");

void DesktopHUDController::adoptParent(QWidget* window)
{
    QWindow* parent = window && window->isVisible() ? window->windowHandle() : nullptr;
    if (!parent) return;
    m_panel->winId();
    if (QWindow* handle = m_panel->windowHandle()) handle->setTransientParent(parent);
}

void DesktopHUDController::keepAbove(QWidget* window)
{
    if (!WaylandFit::applies() || !isPanelVisible() || !window || !window->isVisible()) return;
    // The parent is named when the surface is made, and a window shown again has a new surface:
    // the panel is mapped anew.
    adoptParent(window);
    m_panel->hide();
    m_panel->show();
}

void DesktopHUDController::show()
{
    if (!m_panel) build();
    if (WaylandFit::applies()) {
        if (!std::exchange(m_saidLimits, true)) Log::line(waylandLimits);
        if (!m_panel->isVisible() && m_d.companion) adoptParent(m_d.companion());
    } else if (!m_panel->isVisible()) {
        besideCompanion();
    }
    // Before mapping (the window manager reads it then) and after (a managed window).
    pinToAllDesktops();
    // Activated, the panel holds the keyboard itself until Tab reaches a control: otherwise the
    // first control would be focused, and ringed, at every opening by the mouse.
    if (!m_panel->isVisible() && !m_panel->focusWidget()) m_panel->setFocus(Qt::OtherFocusReason);
    m_panel->show();
    m_panel->raise();
    pinToAllDesktops();
}

void DesktopHUDController::besideCompanion()
{
    QWidget* window = m_d.companion ? m_d.companion() : nullptr;
    if (!window || !window->isVisible() || window->isMinimized()) return;
    const QRect frame = window->frameGeometry();
    const QRect area = WindowFit::availableArea(*window);
    const QRect placed =
        WindowFit::panelBeside(area, frame, WindowFit::frameOf(*window).top(),
                               QRect(m_panel->pos(), m_panel->size().grownBy(WindowFit::frameOf(*m_panel))));
    if (placed.topLeft() == m_panel->pos()) return;
    // A place made for the dashboard this time, not one the user chose: it is not remembered,
    // whenever the window system reports it.
    if (!m_chosenPlaces.contains(placed.topLeft())) m_chosenPlaces << placed.topLeft();
    m_panel->move(placed.topLeft());
}

void DesktopHUDController::hide()
{
    if (m_panel) m_panel->hide();
}

void DesktopHUDController::takeKeyboard()
{
    QWidget* from = QApplication::activeWindow();
    show();
    if (from != m_panel) m_keyboardFrom = from;
    m_panel->activateWindow();
    if (auto* field = m_panel->findChild<QLineEdit*>(QStringLiteral("hudChatField"))) field->setFocus(Qt::ShortcutFocusReason);
    else m_panel->setFocus(Qt::ShortcutFocusReason);
}

void DesktopHUDController::toggle()
{
    if (isPanelVisible())
        hide();
    else
        show();
}

bool DesktopHUDController::eventFilter(QObject* watched, QEvent* event)
{
    // A Wayland client never learns where its window is: nothing there is a place to remember.
    if (event->type() == QEvent::Move && watched == static_cast<QObject*>(m_panel.data()) && m_panel->isVisible() &&
        !WaylandFit::applies()) {
        const QPoint origin = m_panel->pos();
        if (m_panel->isDragging()) {
            // The user's own drag: every place it passes is the user's.
            m_chosenPlaces.clear();
            rememberPlace(origin);
        } else if (isUsersPlace(origin)) {
            // Moved from outside (the window manager's keys, a tool): the user's too.
            rememberPlace(origin);
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// Where the X server has the panel's window now, in its units; none off X11 or unanswered. A
// place Qt reports while a window manager maps the panel (the corner of its frame's inside,
// 0,0) is not where the panel is.
std::optional<QPoint> serverPlace(const QWidget& panel)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !panel.internalWinId()) return std::nullopt;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return std::nullopt;
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> corner(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(panel.internalWinId()), screen->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!corner) return std::nullopt;
    const qreal ratio = panel.devicePixelRatioF() > 0 ? panel.devicePixelRatioF() : 1.0;
    return QPoint(int(std::lround(corner->dst_x / ratio)), int(std::lround(corner->dst_y / ratio)));
}

}  // namespace

bool DesktopHUDController::isUsersPlace(QPoint origin) const
{
    // Reported while its window manager maps it, the panel may seem to be where it is not.
    if (const std::optional<QPoint> real = serverPlace(*m_panel)) {
        const QMargins frame = WindowFit::frameOf(*m_panel);
        if (std::abs(real->x() - frame.left() - origin.x()) > frame.left() + 2 ||
            std::abs(real->y() - frame.top() - origin.y()) > frame.top() + 2)
            return false;
    }
    // A manager that frames the panel all the same reports a place it chose off by its frame,
    // and may map a panel shown again a few pixels off the place it was given (fvwm): near a
    // place of ours, it is still ours.
    const QMargins frame = WindowFit::frameOf(*m_panel);
    const int slackX = frame.left() + frame.right() + 4, slackY = frame.top() + frame.bottom() + 4;
    for (const QPoint& chosen : m_chosenPlaces)
        if (std::abs(origin.x() - chosen.x()) <= slackX && std::abs(origin.y() - chosen.y()) <= slackY) return false;
    // Kept at its corner of what a late panel leaves: not a place its user chose.
    if (WindowFit::movedForWorkArea(*m_panel, origin)) return false;
    return true;
}

void DesktopHUDController::rememberPlace(QPoint origin)
{
    if (origin == m_knownOrigin) return;
    // A place above or beside every screen (its header out of reach) is never the one to
    // reopen at.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!std::any_of(screens.begin(), screens.end(), [&](QScreen* s) { return s->geometry().contains(origin); })) return;
    m_knownOrigin = origin;
    m_d.defaults.setString(frameKey, originText(origin));
}

QString DesktopHUDController::originText(QPointF origin)
{
    const auto number = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QLatin1Char('{') + number(origin.x()) + QStringLiteral(", ") + number(origin.y()) + QLatin1Char('}');
}

QPointF DesktopHUDController::parseOrigin(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)"));
    double values[2] = {0, 0};
    int found = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && found < 2;) {
        bool ok = false;
        const double v = it.next().captured(0).toDouble(&ok);
        values[found++] = ok && std::isfinite(v) ? v : 0;
    }
    return {values[0], values[1]};
}

QPoint DesktopHUDController::placement(const std::optional<QString>& saved, const QList<QRect>& screens,
                                       const std::optional<QRect>& primaryAvailable, QSize size)
{
    if (saved) {
        const QPointF p = parseOrigin(*saved);
        for (const QRect& s : screens) {
            const QRectF area(s);
            if (p.x() >= area.left() && p.x() < area.left() + area.width() && p.y() >= area.top() &&
                p.y() < area.top() + area.height())
                return p.toPoint();
        }
    }
    if (primaryAvailable) {
        const QRect& a = *primaryAvailable;
        return {a.x() + a.width() - size.width() - edgeInset, a.y() + edgeInset};
    }
    return {0, 0};
}
