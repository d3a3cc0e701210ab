#include "ui/WindowReturn.h"

#include "ui/WaylandFit.h"
#include "ui/WindowFit.h"
#include "ui/accessibility/Accessibility.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Qt 6.4's Wayland shell integration takes an activation token through no public call: when a
// window asks for activation, it reads XDG_ACTIVATION_TOKEN (the variable a launcher sets for
// the process it starts), sends it with xdg_activation_v1.activate for that window's surface and
// clears the variable. So this is the one place the application sets that variable: on the main
// thread, around the one request, and cleared after it also where Qt did not take it (a
// compositor without xdg-activation), so a token is used once. Programs the application starts
// never get it: ProcessLauncher gives them the environment recorded at start, without the
// launch variables.
void activateWithToken(QWidget& window, const QByteArray& token)
{
    qputenv("XDG_ACTIVATION_TOKEN", token);
    window.activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

// A compositor ignores a request to activate a surface it has not mapped, and it maps a surface
// with its first frame. A window shown on a new surface therefore asks once that frame is
// painted: the request then follows the frame's commit on the connection.
class ActivationAfterFirstFrame : public QObject {
public:
    static inline const QString name = QStringLiteral("WindowReturn.ActivationAfterFirstFrame");

    // Replaces a request of an earlier token still waiting for the same window.
    static void request(QWidget& window, QByteArray token)
    {
        if (auto* waiting = window.findChild<ActivationAfterFirstFrame*>(name, Qt::FindDirectChildrenOnly)) {
            waiting->m_token = std::move(token);
            return;
        }
        new ActivationAfterFirstFrame(window, std::move(token));
    }

private:
    ActivationAfterFirstFrame(QWidget& window, QByteArray token) : QObject(&window), m_token(std::move(token))
    {
        setObjectName(name);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == parent() && !m_asked) {
            m_asked = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto* window = static_cast<QWidget*>(parent());
                    window->removeEventFilter(this);
                    if (window->isVisible()) activateWithToken(*window, m_token);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

    QByteArray m_token;
    bool m_asked = false;
};

bool usesToken(const QString& token) { return !token.isEmpty() && WaylandFit::applies(); }

// While a window holds the keyboard and the reader's attention (the Snooze Guard alert or
// blackout), any other comes up behind it without asking for the focus.
bool mayActivate(const QWidget& window)
{
    const QWidget* holder = Accessibility::attentionHolder();
    return !holder || holder == window.window();
}

void activate(QWidget& window)
{
    if (mayActivate(window)) window.activateWindow();
}

}  // namespace

void WindowReturn::bringBack(QWidget& window, const QString& activationToken)
{
    if (WaylandFit::applies()) {
        // Hiding destroys the surface; the next show makes a new one in the compositor.
        const bool fresh = !window.isVisible() || !window.isActiveWindow();
        if (window.isVisible() && fresh) window.hide();
        window.show();
        if (!mayActivate(window)) return;
        if (!usesToken(activationToken)) {
            window.activateWindow();
        } else if (fresh) {
            ActivationAfterFirstFrame::request(window, activationToken.toUtf8());
        } else {
            activateWithToken(window, activationToken.toUtf8());
        }
        return;
    }
    // A window about to open first learns its frame, so it is placed for the frame it has.
    QPointer<QWidget> target(&window);
    WindowFit::whenFrameKnown(window, [target] {
        if (!target) return;
        if (target->isMinimized()) target->showNormal();
        target->show();
        target->raise();
        activate(*target);
    });
}

void WindowReturn::showNew(QWidget& window, const QString& activationToken)
{
    if (WindowFit::framePending(window)) {
        // On X11 (where tokens are not used), once the window knows its frame.
        QPointer<QWidget> target(&window);
        WindowFit::whenFrameKnown(window, [target] {
            if (!target) return;
            target->show();
            target->raise();
            activate(*target);
        });
        return;
    }
    window.show();
    window.raise();
    if (!mayActivate(window)) return;
    if (usesToken(activationToken))
        ActivationAfterFirstFrame::request(window, activationToken.toUtf8());
    else
        window.activateWindow();
}
