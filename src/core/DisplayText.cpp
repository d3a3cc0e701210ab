#include "core/DisplayText.h"

#include <QList>
#include <QStringView>

namespace DisplayText {

namespace {

constexpr char32_t newlineSymbol = 0x23ce;  // RETURN SYMBOL: the line break a reader knows
constexpr char32_t deletePicture = 0x2421;  // SYMBOL FOR DELETE

bool isC0(char32_t c) { return c < 0x20; }
bool isC1(char32_t c) { return c >= 0x80 && c <= 0x9f; }
bool isSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }

// "<U+202E>": a character shown by its number.
QString codePoint(char32_t c) { return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

QString shown(const QString& foreign, Lines lines)
{
    const bool block = lines == Lines::multiple;
    QString out;
    out.reserve(foreign.size());
    const QList<uint> codes = foreign.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (block) {
            if (isDirectionControl(c)) continue;
            if (c == '\r' && i + 1 < codes.size() && codes[i + 1] == '\n') continue;  // CR LF is one break
            if (c == '\n' || c == '\r' || isSeparator(c)) {
                out += QLatin1Char('\n');
                continue;
            }
            if (c == '\t') {
                out += QLatin1Char('\t');
                continue;
            }
        } else if (c == '\n' || isSeparator(c)) {
            out += QChar(char16_t(newlineSymbol));
            continue;
        } else if (isDirectionControl(c)) {
            out += codePoint(c);
            continue;
        }
        if (isC0(c)) {
            out += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7f) {
            out += QChar(char16_t(deletePicture));
        } else if (isC1(c)) {
            out += codePoint(c);
        } else {
            const char32_t one[] = {c};
            out += QString::fromUcs4(one, 1);
        }
    }
    return out;
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> codes = text.toUcs4();
    for (const char32_t c : codes) {
        if (c == '\n') out += QStringLiteral("\\n");
        else if (c == '\r') out += QStringLiteral("\\r");
        else if (isC0(c) || c == 0x7f || isC1(c)) out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (isDirectionControl(c) || isSeparator(c)) out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else {
            const char32_t one[] = {c};
            out += QString::fromUcs4(one, 1);
        }
    }
    return out;
}

}  // namespace DisplayText
