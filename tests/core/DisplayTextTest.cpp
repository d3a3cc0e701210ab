// Foreign text shown as text: what cannot reorder, hide or forge the text around it.
#include "core/DisplayText.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

const QChar lri(0x2066), pdi(0x2069);

}  // namespace

TEST(DisplayText, ForeignTextIsShownAsItsCharacters)
{
    using DisplayText::Lines;
    const struct {
        const char* what;
        QString in;
        Lines lines;
        QString out;
    } cases[] = {
        {"plain text stays", QStringLiteral("café — 🙂 <b>x</b>"), Lines::single, QStringLiteral("café — 🙂 <b>x</b>")},
        // Direction controls are shown by their number, like every invisible character: a name
        // with a mark must not pass for the name without it.
        {"right-to-left override in a name", QStringLiteral("report\u202Efdp.exe"), Lines::single,
         QStringLiteral("report<U+202E>fdp.exe")},
        {"right-to-left override in prose", QStringLiteral("report\u202Efdp.exe"), Lines::multiple,
         QStringLiteral("report<U+202E>fdp.exe")},
        {"embeddings and pop", QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"), Lines::multiple,
         QStringLiteral("a<U+202A>b<U+202B>c<U+202C>d<U+202D>e")},
        {"isolates in a name", QStringLiteral("x\u2066y\u2067z\u2068w\u2069"), Lines::single,
         QStringLiteral("x<U+2066>y<U+2067>z<U+2068>w<U+2069>")},
        {"isolates in prose", QStringLiteral("x\u2066y\u2067z\u2068w\u2069"), Lines::multiple,
         QStringLiteral("x<U+2066>y<U+2067>z<U+2068>w<U+2069>")},
        {"direction marks in a name", QStringLiteral("\u200Eleft\u200Fright\u061C"), Lines::single,
         QStringLiteral("<U+200E>left<U+200F>right<U+061C>")},
        {"direction marks in prose", QStringLiteral("\u200Eleft\u200Fright\u061C"), Lines::multiple,
         QStringLiteral("<U+200E>left<U+200F>right<U+061C>")},
        {"a mark ending a process name", QStringLiteral("sshd\u200E"), Lines::single, QStringLiteral("sshd<U+200E>")},
        {"a left-to-right isolate around a plain name", lri + QStringLiteral("sshd") + pdi, Lines::single,
         QStringLiteral("<U+2066>sshd<U+2069>")},
        {"right-to-left name isolated", QStringLiteral("דוח 2026.md"), Lines::single, lri + QStringLiteral("דוח 2026.md") + pdi},
        {"a shown right-to-left name shown again", lri + QStringLiteral("דוח 2026.md") + pdi, Lines::single,
         lri + QStringLiteral("דוח 2026.md") + pdi},
        {"right-to-left name with its own override", QStringLiteral("\u202Eדוח\u202C.md"), Lines::single,
         lri + QStringLiteral("<U+202E>דוח<U+202C>.md") + pdi},
        {"arabic letters and digits isolated", QStringLiteral("تقرير ٢٠٢٦"), Lines::single, lri + QStringLiteral("تقرير ٢٠٢٦") + pdi},
        {"a shown name's isolate kept in a block", lri + QStringLiteral("דוח") + pdi + QStringLiteral(" was using 90%"),
         Lines::multiple, lri + QStringLiteral("דוח") + pdi + QStringLiteral(" was using 90%")},
        {"an isolate left open in a block", QStringLiteral("a") + lri + QStringLiteral("b"), Lines::multiple,
         QStringLiteral("a<U+2066>b")},
        {"an isolate closed on the next line", QStringLiteral("a") + lri + QStringLiteral("b\nc") + pdi, Lines::multiple,
         QStringLiteral("a<U+2066>b\nc<U+2069>")},
        {"a right-to-left isolate in a block", QStringLiteral("a\u2067b") + pdi, Lines::multiple,
         QStringLiteral("a<U+2067>b<U+2069>")},
        {"right-to-left prose left to its paragraph", QStringLiteral("שלום, עולם"), Lines::multiple, QStringLiteral("שלום, עולם")},
        {"escape shown by its number", QStringLiteral("name\x1b[31mred"), Lines::single, QStringLiteral("name<U+001B>[31mred")},
        {"nul, bell and delete", QString(QChar(0)) + QChar(7) + QChar(0x7f), Lines::multiple,
         QStringLiteral("<U+0000><U+0007><U+007F>")},
        {"C1 control (8-bit CSI)", QString(QChar(0x9b)) + QStringLiteral("2J"), Lines::single, QStringLiteral("<U+009B>2J")},
        {"C1 next line in prose", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), Lines::multiple,
         QStringLiteral("a<U+0085>b")},
        {"one line: its lines joined", QStringLiteral("a\nb\r\nc\rd\u2028e\u2029f"), Lines::single, QStringLiteral("a b c d e f")},
        {"block: breaks kept, CR LF once", QStringLiteral("a\nb\r\nc\rd\u2028e\u2029f"), Lines::multiple,
         QStringLiteral("a\nb\nc\nd\ne\nf")},
        {"tabs on one line", QStringLiteral("a\tb"), Lines::single, QStringLiteral("a b")},
        {"tabs in a block", QStringLiteral("a\tb"), Lines::multiple, QStringLiteral("a\tb")},
        {"non-BMP letters around a control", QStringLiteral("𝒜\u202E𝒵\x1b"), Lines::single,
         QStringLiteral("𝒜<U+202E>𝒵<U+001B>")},
        {"empty", QString(), Lines::single, QString()},
        // Characters drawn as nothing are shown by their number, as controls are: a name
        // cannot pass for another one.
        {"zero-width space", QStringLiteral("inv\u200Bisible.txt"), Lines::single, QStringLiteral("inv<U+200B>isible.txt")},
        {"zero-width space ending a name", QStringLiteral("sshd\u200B"), Lines::single, QStringLiteral("sshd<U+200B>")},
        {"word joiner", QStringLiteral("ss\u2060hd"), Lines::multiple, QStringLiteral("ss<U+2060>hd")},
        {"byte order mark", QStringLiteral("\uFEFFsshd"), Lines::single, QStringLiteral("<U+FEFF>sshd")},
        {"soft hyphen and Hangul filler", QStringLiteral("a\u00ADb\u3164c"), Lines::single,
         QStringLiteral("a<U+00AD>b<U+3164>c")},
        {"joiners between ASCII letters", QStringLiteral("s\u200Ds\u200Chd"), Lines::single,
         QStringLiteral("s<U+200D>s<U+200C>hd")},
        {"a tag outside a flag", QStringLiteral("sshd") + QString::fromUcs4(U"\U000E0041", 1), Lines::single,
         QStringLiteral("sshd<U+E0041>")},
        {"variation selector after an ASCII letter", QStringLiteral("a\uFE0F"), Lines::single, QStringLiteral("a<U+FE0F>")},
        // ... but where they change what is drawn they stay.
        {"emoji joined by ZWJ", QStringLiteral("👩\u200D💻 notes"), Lines::single, QStringLiteral("👩\u200D💻 notes")},
        {"emoji presentation selector", QStringLiteral("\u2764\uFE0F.txt"), Lines::single, QStringLiteral("\u2764\uFE0F.txt")},
        {"ZWNJ shaping Persian", QStringLiteral("می\u200Cخواهم"), Lines::multiple, QStringLiteral("می\u200Cخواهم")},
        {"a subdivision flag's tags", QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E007F", 4), Lines::multiple,
         QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E007F", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayText::shown(c.in, c.lines), c.out) << c.what;
}

// A long text is cut at a grapheme's end and says so; one that fits is whole.
TEST(DisplayText, LongTextEndsInAnEllipsis)
{
    using DisplayText::Lines;
    const QString accented = QStringLiteral("e\u0301");  // two code units, one grapheme
    const QString smile = QStringLiteral("🙂");           // a surrogate pair
    const struct {
        const char* what;
        QString in;
        Lines lines;
        qsizetype max;
        QString out;
    } cases[] = {
        {"fits", QStringLiteral("abcd"), Lines::single, 4, QStringLiteral("abcd")},
        {"one too many", QStringLiteral("abcde"), Lines::single, 4, QStringLiteral("abcd\u2026")},
        {"accents stay on their letter", accented.repeated(5), Lines::single, 3, accented.repeated(3) + QStringLiteral("\u2026")},
        {"pairs stay whole", smile.repeated(5), Lines::multiple, 2, smile.repeated(2) + QStringLiteral("\u2026")},
        {"counted after the controls are spelled out", QStringLiteral("\x1b\x1b"), Lines::single, 8,
         QStringLiteral("<U+001B>\u2026")},
        {"a name's bound", QString(2000, QLatin1Char('x')), Lines::single, -1,
         QString(DisplayText::maxLineGraphemes, QLatin1Char('x')) + QStringLiteral("\u2026")},
        {"a block's bound is wider", QString(2000, QLatin1Char('x')), Lines::multiple, -1, QString(2000, QLatin1Char('x'))},
        {"the isolate closes after the ellipsis", QStringLiteral("דוחות"), Lines::single, 2,
         lri + QStringLiteral("דו\u2026") + pdi},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayText::shown(c.in, c.lines, c.max), c.out) << c.what;
}

TEST(DisplayText, NothingShownStillSteersOrControls)
{
    // Every code point below U+3000 once: what is shown holds no direction control but the
    // isolate a line is wrapped in, no control character but a block's own line breaks and
    // tabs, and no separator; one line stays one.
    QString all;
    for (char32_t c = 1; c < 0x3000; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        const char32_t one[] = {c};
        all += QString::fromUcs4(one, 1);
    }
    for (auto lines : {DisplayText::Lines::single, DisplayText::Lines::multiple}) {
        QString shown = DisplayText::shown(all, lines, 1 << 20);
        if (lines == DisplayText::Lines::single) {
            ASSERT_TRUE(shown.startsWith(lri) && shown.endsWith(pdi));
            shown = shown.mid(1, shown.size() - 2);
        }
        for (char32_t c : shown.toUcs4()) {
            EXPECT_FALSE(DisplayText::isDirectionControl(c)) << std::hex << uint(c);
            EXPECT_FALSE(c == 0x2028 || c == 0x2029) << std::hex << uint(c);
            const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
            const bool kept = lines == DisplayText::Lines::multiple && (c == '\n' || c == '\t');
            EXPECT_TRUE(!control || kept) << std::hex << uint(c);
            if (lines == DisplayText::Lines::single) EXPECT_NE(c, char32_t('\n'));
        }
    }
}
