#include "ui/WaylandFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

bool isDecorated(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return !window.windowFlags().testFlag(Qt::FramelessWindowHint) && type != Qt::Popup && type != Qt::ToolTip &&
           type != Qt::SplashScreen;
}

// The output's size (less any panel the compositor does report; Qt's Wayland platform knows of
// none, so this is the whole output).
QSize outputRoom(const QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

QSize cut(QSize size, QSize limit) { return size.boundedTo(limit).expandedTo(QSize(1, 1)); }

// Cuts the size again each time the window is shown: only then does it have its decorations.
class CutOnShow final : public QObject {
public:
    static inline const QString name = QStringLiteral("waylandFitOnShow");

    explicit CutOnShow(QWidget& window) : QObject(&window)
    {
        setObjectName(name);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            // After the show has made the platform window and its decorations.
            QTimer::singleShot(0, this, [window] {
                if (window && window->isVisible()) WaylandFit::keepInside(*window);
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool WaylandFit::applies()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QSize WaylandFit::contentLimit(QSize output, QMargins decorations)
{
    return QSize(output.width() - panelReserve - decorations.left() - decorations.right(),
                 output.height() - panelReserve - decorations.top() - decorations.bottom())
        .expandedTo(QSize(1, 1));
}

QMargins WaylandFit::decorationsOf(const QWidget& window)
{
    if (!isDecorated(window)) return {};
    if (const QWindow* handle = window.windowHandle(); handle && handle->handle()) {
        const QMargins drawn = handle->frameMargins();
        if (!drawn.isNull()) return drawn;
    }
    return assumedDecorations;
}

void WaylandFit::fit(QWidget& window, QSize wanted, QSize minimum)
{
    const QSize limit = contentLimit(outputRoom(window), decorationsOf(window));
    window.setMinimumSize(cut(minimum, limit));
    window.resize(cut(wanted.expandedTo(window.minimumSize()), limit));
    if (!window.findChild<QObject*>(CutOnShow::name, Qt::FindDirectChildrenOnly)) new CutOnShow(window);
}

void WaylandFit::keepInside(QWidget& window, int scrollBarWidth)
{
    const QSize limit = contentLimit(outputRoom(window), decorationsOf(window));
    if (window.minimumWidth() > limit.width() || window.minimumHeight() > limit.height())
        window.setMinimumSize(window.minimumSize().boundedTo(limit));
    const QSize size = cutToRoom(window.size(), limit, scrollBarWidth);
    if (size != window.size()) window.resize(size);
}

QSize WaylandFit::cutToRoom(QSize wanted, QSize limit, int scrollBarWidth)
{
    if (wanted.height() > limit.height()) wanted.setWidth(wanted.width() + std::max(0, scrollBarWidth));
    return wanted.boundedTo(limit);
}

void WaylandFit::fixSize(QWidget& window, QSize wanted, int scrollBarWidth)
{
    const QSize limit = contentLimit(outputRoom(window), decorationsOf(window));
    window.setFixedSize(cutToRoom(wanted, limit, scrollBarWidth).expandedTo(QSize(1, 1)));
}
