// Foreign text shown as text: what cannot reorder, hide or forge the text around it.
#include "core/DisplayText.h"

#include <gtest/gtest.h>

#include <QString>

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
        {"right-to-left override in a name shown by its number", QStringLiteral("report\u202Efdp.exe"), Lines::single,
         QStringLiteral("report<U+202E>fdp.exe")},
        {"right-to-left override in prose dropped", QStringLiteral("report\u202Efdp.exe"), Lines::multiple,
         QStringLiteral("reportfdp.exe")},
        {"embeddings and pop", QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"), Lines::multiple, QStringLiteral("abcde")},
        {"isolates in a name", QStringLiteral("x\u2066y\u2067z\u2068w\u2069"), Lines::single,
         QStringLiteral("x<U+2066>y<U+2067>z<U+2068>w<U+2069>")},
        {"isolates in prose", QStringLiteral("x\u2066y\u2067z\u2068w\u2069"), Lines::multiple, QStringLiteral("xyzw")},
        {"direction marks in a name", QStringLiteral("\u200Eleft\u200Fright\u061C"), Lines::single,
         QStringLiteral("<U+200E>left<U+200F>right<U+061C>")},
        {"direction marks in prose", QStringLiteral("\u200Eleft\u200Fright\u061C"), Lines::multiple, QStringLiteral("leftright")},
        {"escape shown as its picture", QStringLiteral("name\x1b[31mred"), Lines::single,
         QStringLiteral("name\u241B[31mred")},
        {"nul, bell and delete", QString(QChar(0)) + QChar(7) + QChar(0x7f), Lines::multiple,
         QStringLiteral("\u2400\u2407\u2421")},
        {"C1 control (8-bit CSI)", QString(QChar(0x9b)) + QStringLiteral("2J"), Lines::single,
         QStringLiteral("<U+009B>2J")},
        {"C1 next line in prose", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), Lines::multiple,
         QStringLiteral("a<U+0085>b")},
        {"one line: breaks shown", QStringLiteral("a\nb\r\nc\rd\u2028e\u2029f"), Lines::single,
         QStringLiteral("a\u23CEb\u240D\u23CEc\u240Dd\u23CEe\u23CEf")},
        {"block: breaks kept, CR LF once", QStringLiteral("a\nb\r\nc\rd\u2028e\u2029f"), Lines::multiple,
         QStringLiteral("a\nb\nc\nd\ne\nf")},
        {"tabs", QStringLiteral("a\tb"), Lines::single, QStringLiteral("a\u2409b")},
        {"tabs in a block", QStringLiteral("a\tb"), Lines::multiple, QStringLiteral("a\tb")},
        {"non-BMP letters around a control", QStringLiteral("𝒜\u202E𝒵"), Lines::single, QStringLiteral("𝒜<U+202E>𝒵")},
        {"non-BMP letters around a control in prose", QStringLiteral("𝒜\u202E𝒵"), Lines::multiple, QStringLiteral("𝒜𝒵")},
        {"empty", QString(), Lines::single, QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayText::shown(c.in, c.lines), c.out) << c.what;
}

TEST(DisplayText, NothingShownStillSteersOrControls)
{
    // Every code point below U+3000 once: what is shown holds no direction control, no control
    // character but a block's own line breaks and tabs, and no separator; one line stays one.
    QString all;
    for (char32_t c = 1; c < 0x3000; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        const char32_t one[] = {c};
        all += QString::fromUcs4(one, 1);
    }
    for (auto lines : {DisplayText::Lines::single, DisplayText::Lines::multiple}) {
        const QString shown = DisplayText::shown(all, lines);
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
