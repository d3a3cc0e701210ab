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
#include <cmath>
#include <utility>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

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
    // A press that no control took lands here: the background drags the panel.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void DesktopHUDPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset) move(event->globalPosition().toPoint() - *m_dragOffset);
    else QWidget::mouseMoveEvent(event);
}

void DesktopHUDPanel::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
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

    m_knownOrigin = placement(m_d.defaults.getString(frameKey), screens, primary, panel->size());
    panel->move(m_knownOrigin);
    // A screen shorter than the panel cuts it (its content scrolls), and a remembered place near
    // a screen's edge still shows the whole panel.
    WindowFit::keepInside(*panel, scroll ? scroll->verticalScrollBar()->sizeHint().width() : 0);
    m_knownOrigin = panel->pos();
    panel->installEventFilter(this);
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
    // A place made for the dashboard this time, not one the user chose: it is not remembered.
    m_knownOrigin = placed.topLeft();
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
        if (origin != m_knownOrigin) {
            m_knownOrigin = origin;
            // Kept at its corner of what a late panel leaves: not a place its user chose.
            if (!WindowFit::movedForWorkArea(*m_panel, origin)) m_d.defaults.setString(frameKey, originText(origin));
        }
    }
    return QObject::eventFilter(watched, event);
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
