#pragma once

#include <QString>

// Names a process or a file can really have, each holding what could reorder, hide or break the
// text around it when shown as it came, with what every view shows and what the console writes.
namespace hostile_text {

struct Name {
    const char* what;
    QString raw;
    QString shown;    // in a view: one line, every control and direction control in sight
    QString escaped;  // on the console
};

inline const QChar lri(0x2066), pdi(0x2069);

inline const Name names[] = {
    {"escape sequence", QStringLiteral("evil\x1b[2Jname"), QStringLiteral("evil<U+001B>[2Jname"),
     QStringLiteral("evil\\x1b[2Jname")},
    {"right-to-left override", QStringLiteral("report\u202Efdp.exe"), QStringLiteral("report<U+202E>fdp.exe"),
     QStringLiteral("report\\u{202e}fdp.exe")},
    {"isolates", QStringLiteral("a\u2066b\u2067c\u2068d\u2069"), QStringLiteral("a<U+2066>b<U+2067>c<U+2068>d<U+2069>"),
     QStringLiteral("a\\u{2066}b\\u{2067}c\\u{2068}d\\u{2069}")},
    {"direction mark", QStringLiteral("sshd\u200E"), QStringLiteral("sshd<U+200E>"), QStringLiteral("sshd\\u{200e}")},
    {"line separator", QStringLiteral("one\u2028two"), QStringLiteral("one two"), QStringLiteral("one\\u{2028}two")},
    {"newline", QStringLiteral("first\nsecond"), QStringLiteral("first second"), QStringLiteral("first\\nsecond")},
    {"C1 control", QStringLiteral("c1") + QChar(0x9b) + QStringLiteral("2J"), QStringLiteral("c1<U+009B>2J"),
     QStringLiteral("c1\\x9b2J")},
    {"right-to-left letters", QStringLiteral("דוח 2026"), lri + QStringLiteral("דוח 2026") + pdi, QStringLiteral("דוח 2026")},
    // Characters drawn as nothing: without their number the name reads as another one.
    {"zero-width space", QStringLiteral("inv\u200Bisible.txt"), QStringLiteral("inv<U+200B>isible.txt"),
     QStringLiteral("inv\\u{200b}isible.txt")},
    {"word joiner", QStringLiteral("ss\u2060hd"), QStringLiteral("ss<U+2060>hd"), QStringLiteral("ss\\u{2060}hd")},
    {"byte order mark", QStringLiteral("\uFEFFsshd"), QStringLiteral("<U+FEFF>sshd"), QStringLiteral("\\u{feff}sshd")},
};

// What a view shows for one text holding the name between `before` and `after` (a folder, an
// extension): the whole of it inside the isolate a right-to-left name brings.
inline QString shownWithin(const Name& n, const QString& before, const QString& after = {})
{
    if (n.shown.endsWith(pdi)) return lri + before + n.shown.mid(1, n.shown.size() - 2) + after + pdi;
    return before + n.shown + after;
}

// No character of `text` steers its direction, but the isolate around the whole of it.
inline bool steersNothing(QString text)
{
    if (text.startsWith(lri) && text.endsWith(pdi)) text = text.mid(1, text.size() - 2);
    for (const char32_t c : text.toUcs4())
        if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c)
            return false;
    return true;
}

}  // namespace hostile_text
