#pragma once

#include "support/Xvfb.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// A Wayland desktop of the test's own: an Xvfb, and on it weston with its desktop shell (x11
// backend, pixman renderer) showing one 1366 x 768 output, in a private runtime folder. The
// compositor's scene graph tells where it put every window and in what order they stack.
class WestonSession {
public:
    static constexpr QSize outputSize{1366, 768};

    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Empty when weston is installed; otherwise why the tests cannot run.
    static QString missing();
    // Whether the compositor is up with its shell (the panel is mapped); `why` says what failed.
    bool isReady() const { return m_ready; }
    const QString& why() const { return m_why; }

    // One surface the compositor shows, as its scene graph lists it.
    struct View {
        QString layer;   // the layer's position, e.g. "0x50000000" (ordinary windows)
        QString role;    // "xdg_toplevel", ...
        QString title;   // a top-level window's title
        QRect rect;      // in output coordinates, the client's decorations included
        int order = 0;   // 0 is the topmost in its layer
    };
    QList<View> views() const;
    // What weston-debug tells of the scene: the outputs, then each layer's views.
    QString sceneGraph() const;
    std::optional<View> window(const QString& titlePart) const;
    // The panel the shell draws, which it does not report to clients.
    std::optional<QRect> panel() const;
    // The output's size as the compositor has it now.
    std::optional<QSize> output() const;
    // Resizes the output, as a user resizing the compositor's own window on the X server below
    // does (the x11 backend follows it with a new mode). False, with `why` set, when the
    // compositor never took the new size.
    bool resizeOutput(QSize size, QString* why = nullptr) const;

    // The environment a client of this compositor runs with, in `home`.
    QProcessEnvironment clientEnvironment(const QTemporaryDir& home) const;
    // Moves the pointer to `at` on the output and, once the compositor shows it there, clicks the
    // left button. False, with `why` set, when the pointer never arrived or xdotool failed.
    bool click(QPoint at, QString* why = nullptr) const;
    // Where the compositor draws the pointer, when it draws one.
    std::optional<QRect> pointer() const;
    // The compositor's own messages so far, for failure reports.
    QByteArray log();

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<Xvfb> m_xvfb;
    QByteArray m_display;
    QProcess m_weston;
    QByteArray m_log;
    bool m_ready = false;
    QString m_why;
};

// Runs the event loop until `condition` holds; false when `ms` passed first.
bool waitUntil(const std::function<bool()>& condition, int ms);
