#include "app/InstanceRequest.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

constexpr QByteArrayView tokenField = "activation-token=";
constexpr QByteArrayView startupField = "desktop-startup-id=";
constexpr QByteArrayView displayField = "display=";
constexpr QLatin1StringView noDisplay("none");

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

bool InstanceRequest::isValidToken(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > maxTokenBytes) return false;
    for (const char c : token)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

QByteArray InstanceRequest::toLine() const
{
    QByteArray field;
    const QByteArray token = activationToken.toUtf8();
    if (isValidToken(token)) field = '\t' + tokenField.toByteArray() + token;
    const QByteArray startup = startupId.toUtf8();
    if (isValidToken(startup)) field += '\t' + startupField.toByteArray() + startup;
    const QByteArray place = display.toUtf8();
    if (isValidToken(place)) field += '\t' + displayField.toByteArray() + place;

    QByteArray address;
    const qsizetype room = maxLineBytes - 1 - field.size();
    for (const char32_t c : this->address.trimmed().toUcs4()) {
        const QByteArray piece =
            isControl(c) ? QByteArray("%") + QByteArray::number(uint(c), 16).rightJustified(2, '0').toUpper()
                         : QString::fromUcs4(&c, 1).toUtf8();
        // Cut between characters, so what is sent stays UTF-8.
        if (address.size() + piece.size() > room) break;
        address += piece;
    }
    return address + field + '\n';
}

std::optional<InstanceRequest> InstanceRequest::fromLine(QByteArrayView line)
{
    if (line.size() >= maxLineBytes) return std::nullopt;
    const qsizetype tab = line.indexOf('\t');
    const QByteArrayView addressBytes = tab < 0 ? line : line.first(tab);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString address = decoder(addressBytes);
    if (decoder.hasError()) return std::nullopt;
    for (const char32_t c : address.toUcs4())
        if (isControl(c)) return std::nullopt;

    InstanceRequest request{address.trimmed(), {}, {}};
    if (tab < 0) return request;
    // The fields after the address: the token, the startup id and the display, each at most once.
    struct Field {
        QByteArrayView name;
        QString* value;
        bool seen = false;
    };
    Field fields[] = {{tokenField, &request.activationToken}, {startupField, &request.startupId}, {displayField, &request.display}};
    for (const QByteArrayView field : QByteArrayView(line.sliced(tab + 1)).toByteArray().split('\t')) {
        Field* known = nullptr;
        for (Field& f : fields)
            if (field.startsWith(f.name)) known = &f;
        if (!known || known->seen) return std::nullopt;
        const QByteArrayView value = field.sliced(known->name.size());
        if (!isValidToken(value)) return std::nullopt;
        *known->value = QString::fromLatin1(value);
        known->seen = true;
    }
    return request;
}

std::optional<InstanceRequest> InstanceRequest::fromBus(const QString& address, const QVariantMap& platformData)
{
    // Read as the line it would have been; a tab in the address would pass for the start of
    // the token's field there.
    if (address.contains(QLatin1Char('\t'))) return std::nullopt;
    QByteArray line = address.toUtf8();
    if (const QVariant token = platformData.value(QStringLiteral("activation-token")); token.isValid()) {
        if (token.typeId() != QMetaType::QString) return std::nullopt;
        line += '\t' + tokenField.toByteArray() + token.toString().toUtf8();
    }
    if (const QVariant id = platformData.value(QStringLiteral("desktop-startup-id")); id.isValid()) {
        if (id.typeId() != QMetaType::QString) return std::nullopt;
        line += '\t' + startupField.toByteArray() + id.toString().toUtf8();
    }
    if (const QVariant place = platformData.value(QStringLiteral("veltranmoor-display")); place.isValid()) {
        if (place.typeId() != QMetaType::QString) return std::nullopt;
        line += '\t' + displayField.toByteArray() + place.toString().toUtf8();
    }
    return fromLine(line);
}

InstanceRequest InstanceRequest::ofThisStart(const QString& address, const QByteArray& startupId, const QString& platform)
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return {address, isValidToken(token) ? QString::fromLatin1(token) : QString(),
            isValidToken(startupId) ? QString::fromLatin1(startupId) : QString(),
            platform.isEmpty() ? QString()
                               : placeOf(platform, qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_RUNTIME_DIR"))};
}

QString InstanceRequest::placeOf(const QString& platform, const QByteArray& display, const QByteArray& waylandDisplay,
                                 const QByteArray& runtimeDir)
{
    const bool x11 = platform == QLatin1String("xcb");
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (!x11 && !wayland) return noDisplay;
    QStringList parts;
    QByteArray x = display.trimmed();
    if (x.isEmpty() && x11) x = ":0";  // what the X library connects to without DISPLAY
    if (!x.isEmpty()) {
        // ":0.1" and "unix:0" are the display ":0": the screen number and the local transport
        // do not make another session.
        static const QRegularExpression screen(QStringLiteral("\\.[0-9]+$"));
        QString name = QString::fromLocal8Bit(x);
        if (name.startsWith(QLatin1String("unix:"))) name.remove(0, 4);
        if (name.indexOf(QLatin1Char(':')) >= 0 && name.mid(name.lastIndexOf(QLatin1Char(':'))).contains(QLatin1Char('.')))
            name.remove(screen);
        parts << QStringLiteral("x11/") + QString::fromLatin1(QUrl::toPercentEncoding(name, "/:.-_"));
    }
    QByteArray w = waylandDisplay.trimmed();
    if (w.isEmpty() && wayland) w = "wayland-0";  // the client library's default
    if (!w.isEmpty()) {
        if (!w.startsWith('/')) w = runtimeDir + '/' + w;
        parts << QStringLiteral("wayland/") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLocal8Bit(w), "/:.-_"));
    }
    return parts.join(QLatin1Char(','));
}

bool InstanceRequest::samePlace(const QString& running, const QString& asking)
{
    if (running.isEmpty() || asking.isEmpty() || running == asking) return true;
    const QStringList ours = running.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : asking.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (part != noDisplay && ours.contains(part)) return true;
    return false;
}

QString InstanceRequest::describePlace(const QString& place)
{
    QStringList said;
    for (const QString& part : place.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString value = QUrl::fromPercentEncoding(part.section(QLatin1Char('/'), 1).toLatin1());
        if (part.startsWith(QLatin1String("x11/"))) said << QStringLiteral("X display ") + value;
        else if (part.startsWith(QLatin1String("wayland/"))) said << QStringLiteral("Wayland display ") + value.section(QLatin1Char('/'), -1);
    }
    return said.isEmpty() ? QStringLiteral("no display") : said.join(QStringLiteral(" and "));
}
