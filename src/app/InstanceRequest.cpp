#include "app/InstanceRequest.h"

#include <QList>
#include <QStringDecoder>

namespace {

constexpr QByteArrayView tokenField = "activation-token=";
constexpr QByteArrayView startupField = "desktop-startup-id=";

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
    // The fields after the address: the token and the startup id, each at most once.
    bool haveToken = false, haveStartup = false;
    for (const QByteArrayView field : QByteArrayView(line.sliced(tab + 1)).toByteArray().split('\t')) {
        const bool isToken = field.startsWith(tokenField), isStartup = field.startsWith(startupField);
        if ((!isToken && !isStartup) || (isToken && haveToken) || (isStartup && haveStartup)) return std::nullopt;
        const QByteArrayView value = field.sliced(isToken ? tokenField.size() : startupField.size());
        if (!isValidToken(value)) return std::nullopt;
        (isToken ? request.activationToken : request.startupId) = QString::fromLatin1(value);
        (isToken ? haveToken : haveStartup) = true;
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
    return fromLine(line);
}

InstanceRequest InstanceRequest::ofThisStart(const QString& address, const QByteArray& startupId)
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return {address, isValidToken(token) ? QString::fromLatin1(token) : QString(),
            isValidToken(startupId) ? QString::fromLatin1(startupId) : QString()};
}
