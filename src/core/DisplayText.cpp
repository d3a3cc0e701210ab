#include "core/DisplayText.h"

#include <QChar>
#include <algorithm>
#include <QList>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace DisplayText {

namespace {

constexpr char16_t leftToRightIsolate = 0x2066;
constexpr char16_t popDirectionalIsolate = 0x2069;
constexpr char16_t ellipsis = 0x2026;

bool isC0(char32_t c) { return c < 0x20; }
bool isAscii(char32_t c) { return c < 0x80; }
bool isJoiner(char32_t c) { return c == 0x200c || c == 0x200d; }
bool isVariationSelector(char32_t c)
{
    return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef) || (c >= 0x180b && c <= 0x180d) || c == 0x180f;
}
bool isTag(char32_t c) { return c >= 0xe0020 && c <= 0xe007f; }
constexpr char32_t waveyBlackFlag = 0x1f3f4;  // the base of the tag-sequence flags

// Unicode's default-ignorable code points (DerivedCoreProperties.txt) that are not direction
// controls: characters a font draws as nothing, so "inv\u200Bisible.txt" reads as
// "invisible.txt" and two names that differ only in one look alike. Qt exposes no such property
// and the set changes rarely, so the ranges are written here, once.
bool isInvisible(char32_t c)
{
    return c == 0x00ad || c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200d) || (c >= 0x2060 && c <= 0x2065) ||
           (c >= 0x206a && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 ||
           (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

// An invisible character that does visible work where it stands, and so is left as it came:
// the joiners between two letters of a script that shapes with them, or inside an emoji
// sequence (both neighbours outside ASCII; beside ASCII they change nothing a reader sees); a
// variation selector choosing the form of the character before it (not an ASCII one); and the
// tags of a subdivision flag, which follow the black flag.
bool doesVisibleWork(const QList<uint>& codes, qsizetype i)
{
    const char32_t c = codes[i];
    const char32_t before = i > 0 ? codes[i - 1] : 0;
    const char32_t after = i + 1 < codes.size() ? codes[i + 1] : 0;
    if (isJoiner(c)) return i > 0 && !isAscii(before) && !isInvisible(before) && after != 0 && !isAscii(after);
    if (isVariationSelector(c)) return i > 0 && !isAscii(before) && !isInvisible(before);
    if (isTag(c) || c == 0xe007f) {
        qsizetype from = i;
        while (from > 0 && (isTag(codes[from - 1]))) --from;
        return from > 0 && codes[from - 1] == waveyBlackFlag;
    }
    return false;
}
bool isC1(char32_t c) { return c >= 0x80 && c <= 0x9f; }
bool isSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }

// "<U+001B>": a control shown by its number. Plain ASCII, because every font the views use draws
// it: the control pictures (U+2400..) have no glyph in the usual monospaced and sans fonts and
// come out as empty boxes, and one replacement mark (U+FFFD) for all of them would let two names
// that differ in a control look alike.
QString codePoint(char32_t c) { return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper(); }

// Characters that make a run read right to left, or numbers that follow one: the only ones that
// can move the text around them once the direction controls are gone.
bool turnsRightToLeft(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN: return true;
    default: return false;
    }
}

// The first `max` graphemes of `text` and an ellipsis, or `text` when it is no longer: never a
// letter cut from its accent nor half of a surrogate pair.
QString capped(const QString& text, qsizetype max)
{
    if (text.size() <= max) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    qsizetype end = 0;
    while (n < max) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0) return text;
        end = next;
        ++n;
    }
    if (graphemes.toNextBoundary() < 0) return text;  // exactly `max` graphemes
    return text.left(end) + QChar(ellipsis);
}

}  // namespace

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

namespace {

// The left-to-right isolates of `codes` that are closed on their own line: those a block keeps,
// so a block built of shown lines (a notice naming a process) is shown as they were. Such a
// pair reorders nothing outside it, and lays out what it holds left to right.
QList<bool> closedIsolates(const QList<uint>& codes)
{
    QList<bool> kept(codes.size(), false);
    QList<qsizetype> open;  // initiators not yet closed; -1 for one that is not kept
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (c == '\n' || c == '\r' || isSeparator(c)) open.clear();
        else if (c == leftToRightIsolate) open << i;
        else if (c == 0x2067 || c == 0x2068) open << -1;
        else if (c == popDirectionalIsolate && !open.isEmpty()) {
            const qsizetype from = open.takeLast();
            if (from >= 0) kept[from] = kept[i] = true;
        }
    }
    return kept;
}

}  // namespace

QString shown(const QString& foreign, Lines lines, qsizetype maxGraphemes)
{
    const bool block = lines == Lines::multiple;
    QString out;
    out.reserve(foreign.size());
    bool rightToLeft = false;
    QList<uint> codes = foreign.toUcs4();
    // A line shown once already comes wrapped in the isolate added below: it is unwrapped here
    // and wrapped again, so showing a shown name changes nothing.
    if (!block && codes.size() >= 2 && codes.front() == leftToRightIsolate && codes.back() == popDirectionalIsolate &&
        std::none_of(codes.begin() + 1, codes.end() - 1, [](uint c) { return isDirectionControl(c); }) &&
        std::any_of(codes.begin(), codes.end(), [](uint c) { return turnsRightToLeft(c); })) {
        codes = codes.mid(1, codes.size() - 2);
    }
    const QList<bool> keptIsolates = block ? closedIsolates(codes) : QList<bool>();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (isDirectionControl(c)) {
            // Shown by its number like the other invisible characters: dropped without a trace,
            // a mark would let "sshd" and "sshd" + U+200E pass for one name.
            out += block && keptIsolates[i] ? QString(QChar(char16_t(c))) : codePoint(c);
            continue;
        }
        if (c == '\r' && i + 1 < codes.size() && codes[i + 1] == '\n') continue;  // CR LF is one break
        if (c == '\n' || c == '\r' || isSeparator(c)) {
            out += block ? QLatin1Char('\n') : QLatin1Char(' ');  // one line: its lines joined
            continue;
        }
        if (c == '\t') {
            out += block ? QLatin1Char('\t') : QLatin1Char(' ');
            continue;
        }
        if (isC0(c) || c == 0x7f || isC1(c) || (isInvisible(c) && !doesVisibleWork(codes, i))) {
            out += codePoint(c);
            continue;
        }
        rightToLeft = rightToLeft || turnsRightToLeft(c);
        const char32_t one[] = {c};
        out += QString::fromUcs4(one, 1);
    }
    out = capped(out, maxGraphemes >= 0 ? maxGraphemes : block ? maxBlockGraphemes : maxLineGraphemes);
    // A line holding a right-to-left run is isolated, so the run reorders within itself only and
    // the text it is put into (a title, "Restored … at 10:42") stays where it was. A
    // left-to-right isolate rather than a first-strong one: the views read left to right, so a
    // name keeps its own order there too ("דוח 2026.md" keeps ".md" at its end instead of
    // jumping to the left). A block is a paragraph of its own and finds its direction itself;
    // an isolate would end at its first line break anyway.
    if (!block && rightToLeft) out = QChar(leftToRightIsolate) + out + QChar(popDirectionalIsolate);
    return out;
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> codes = text.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (c == '\n') out += QStringLiteral("\\n");
        else if (c == '\r') out += QStringLiteral("\\r");
        else if (isC0(c) || c == 0x7f || isC1(c)) out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (isDirectionControl(c) || isSeparator(c) || (isInvisible(c) && !doesVisibleWork(codes, i)))
            out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else {
            const char32_t one[] = {c};
            out += QString::fromUcs4(one, 1);
        }
    }
    return out;
}

}  // namespace DisplayText
