#pragma once

#include <QString>

// Names a process or a file can really have, each holding what could reorder, hide or break the
// text around it when shown as it came, with what every view shows and what the console writes.
namespace hostile_text {

struct Name {
    const char* what;
    QString raw;
    QString shown;    // in a view: one line, every character in sight
    QString escaped;  // on the console
};

inline const Name names[] = {
    {"escape sequence", QStringLiteral("evil\x1b[2Jname"), QStringLiteral("evil\u241B[2Jname"),
     QStringLiteral("evil\\x1b[2Jname")},
    {"right-to-left override", QStringLiteral("report\u202Efdp.exe"), QStringLiteral("report<U+202E>fdp.exe"),
     QStringLiteral("report\\u{202e}fdp.exe")},
    {"isolates", QStringLiteral("a\u2066b\u2067c\u2068d\u2069"), QStringLiteral("a<U+2066>b<U+2067>c<U+2068>d<U+2069>"),
     QStringLiteral("a\\u{2066}b\\u{2067}c\\u{2068}d\\u{2069}")},
    {"line separator", QStringLiteral("one\u2028two"), QStringLiteral("one\u23CEtwo"), QStringLiteral("one\\u{2028}two")},
    {"newline", QStringLiteral("first\nsecond"), QStringLiteral("first\u23CEsecond"), QStringLiteral("first\\nsecond")},
    {"C1 control", QStringLiteral("c1") + QChar(0x9b) + QStringLiteral("2J"), QStringLiteral("c1<U+009B>2J"),
     QStringLiteral("c1\\x9b2J")},
};

}  // namespace hostile_text
