#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <optional>

// What a later start of the application hands to the running one: one line on the
// single-instance socket,
//
//   ADDRESS [TAB "activation-token=" TOKEN] [TAB "desktop-startup-id=" ID] [TAB "display=" PLACE] LF
//
// ADDRESS is the start's argument (an address such as "veltranmoor://dashboard", or nothing) in
// UTF-8 without control characters; TOKEN is the xdg-activation token the launcher gave that
// start (XDG_ACTIVATION_TOKEN), ID its X11 startup notification id (DESKTOP_STARTUP_ID) and PLACE
// where that start would show its windows (see placeOf), each printable ASCII without blanks. A
// line of older versions is the address alone and still reads as such. The running instance reads the line from any process of the user's, so anything else
// (a control character, an unknown or repeated field, a value of the wrong characters or length,
// bytes that are not UTF-8, a line longer than maxLineBytes) is refused whole.
struct InstanceRequest {
    static constexpr qsizetype maxLineBytes = 4096;  // the line feed included
    // Launchers' tokens are a few dozen bytes; this leaves them ample room.
    static constexpr qsizetype maxTokenBytes = 512;

    QString address;
    QString activationToken;  // empty: none came
    // The launcher's startup notification, which whoever shows the window (or decides to show
    // none) completes, so a launcher's busy cursor stops; empty: none came.
    QString startupId;
    // Where the start would show its windows (placeOf); empty: not said (an older version).
    QString display;

    static bool isValidToken(QByteArrayView token);

    // The line to send, ending in a line feed and at most maxLineBytes long: control characters
    // in the address are percent-encoded (no such address is one the application answers), and
    // an address too long to fit is cut. An invalid token is left out.
    QByteArray toLine() const;
    // `line` without its line feed; nullopt when it is refused.
    static std::optional<InstanceRequest> fromLine(QByteArrayView line);

    // A request that came on the session bus (the freedesktop application interface): an
    // address (empty for Activate) and the "activation-token" of its platform data, refused
    // whole on the same grounds as a line (a token that is not a string among them). Its
    // "desktop-startup-id" is read as the startup id, on the same grounds. The other keys of the
    // platform data are not used.
    static std::optional<InstanceRequest> fromBus(const QString& address, const QVariantMap& platformData);

    // This start's request: `address`, and the token and startup id its launcher gave it, when
    // valid. The toolkit takes DESKTOP_STARTUP_ID out of the environment as it connects to the
    // display, so main reads it before and passes it here.
    // `platform` is the toolkit's platform plugin this start runs on (QGuiApplication::platformName);
    // the display is read from the environment.
    static InstanceRequest ofThisStart(const QString& address, const QByteArray& startupId = {},
                                       const QString& platform = {});

    // Where a process on `platform` shows its windows: its X display ("x11/" and DISPLAY without
    // the screen number) and its Wayland display ("wayland/" and the socket's path, a relative
    // WAYLAND_DISPLAY read below `runtimeDir`), comma-separated; both belong to one session when
    // both are set. "none" for a platform no user sees (offscreen). Bytes outside printable
    // ASCII, blanks and commas are percent-encoded.
    static QString placeOf(const QString& platform, const QByteArray& display, const QByteArray& waylandDisplay,
                           const QByteArray& runtimeDir);
    // Whether windows shown at `running` reach a user at `asking`: both without a display, or
    // one display in common. A place not said (an older version's start; an instance not told
    // its own) is taken as the same.
    static bool samePlace(const QString& running, const QString& asking);
    // `place` for a person: "X display :0", "Wayland display wayland-0", both joined by "and",
    // or "no display".
    static QString describePlace(const QString& place);

    bool operator==(const InstanceRequest&) const = default;
};
