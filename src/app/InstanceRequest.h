#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <optional>

// What a later start of the application hands to the running one: one line on the
// single-instance socket,
//
//   ADDRESS [TAB "activation-token=" TOKEN] [TAB "desktop-startup-id=" ID] LF
//
// ADDRESS is the start's argument (an address such as "veltranmoor://dashboard", or nothing) in
// UTF-8 without control characters; TOKEN is the xdg-activation token the launcher gave that
// start (XDG_ACTIVATION_TOKEN) and ID its X11 startup notification id (DESKTOP_STARTUP_ID), each
// printable ASCII without blanks. A line of older versions is the address alone and still reads
// as such. The running instance reads the line from any process of the user's, so anything else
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
    static InstanceRequest ofThisStart(const QString& address, const QByteArray& startupId = {});

    bool operator==(const InstanceRequest&) const = default;
};
