// Foreign text as the views draw it: in the fonts they use, and in the lines they put it in.
#include "core/DisplayText.h"
#include "support/HostileText.h"
#include "ui/dashboard/DashboardStyle.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace {

// The left edge of each character of `text` as laid out on one line in `font`.
QList<qreal> leftEdges(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<qreal> out;
    for (int i = 0; i < text.size(); ++i) out << std::min(line.cursorToX(i), line.cursorToX(i + 1));
    return out;
}

}  // namespace

// Every mark the neutraliser writes has a glyph in the fonts the views draw names in (the
// proportional one of the lists and titles, the monospaced one of paths and the HUD): no box.
TEST(DisplayTextDrawn, EveryMarkHasAGlyphInTheViewsFonts)
{
    QStringList shown;
    for (const hostile_text::Name& n : hostile_text::names) shown << DisplayText::shown(n.raw);
    shown << DisplayText::shown(QStringLiteral("\x01\x07\x7f") + QChar(0x85), DisplayText::Lines::multiple);
    shown << DisplayText::shown(QString(2000, QLatin1Char('x')));  // its ellipsis
    for (const QFont& font : {DashboardStyle::font(12), DashboardStyle::mono(10)}) {
        const QFontMetrics metrics(font);
        // The isolate around a right-to-left name takes no room.
        EXPECT_EQ(metrics.horizontalAdvance(hostile_text::lri + QStringLiteral("abc") + hostile_text::pdi),
                  metrics.horizontalAdvance(QStringLiteral("abc")));
        for (const QString& text : shown) {
            for (const char32_t c : text.toUcs4()) {
                if (QChar::category(c) == QChar::Other_Format) continue;  // isolates: drawn as nothing
                // Letters of another script come from a fallback font, as any text's do.
                if (QChar::script(c) != QChar::Script_Common && QChar::script(c) != QChar::Script_Latin) continue;
                EXPECT_TRUE(metrics.inFontUcs4(c)) << QFontInfo(font).family().toStdString() << " has no U+" << std::hex
                                                   << uint(c) << " in " << text.toStdString();
            }
        }
    }
}

// A right-to-left name at the start of a line ("דוח 2026.md — 3 revs", a window's header) keeps
// the line reading left to right: the name first, its extension at its end, then the rest.
TEST(DisplayTextDrawn, ARightToLeftNameStaysInItsPlace)
{
    const QString name = QStringLiteral("דוח 2026.md");
    const QString after = QStringLiteral(" \u2014 3 revs");
    const struct {
        const char* what;
        QString before;
    } cases[] = {{"alone", QString()}, {"after a word", QStringLiteral("Restored ")}, {"after a figure", QStringLiteral("12 ")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shownName = DisplayText::shown(name);
        const QString line = c.before + shownName + after;
        EXPECT_FALSE(line.isRightToLeft());
        const QList<qreal> x = leftEdges(line, DashboardStyle::font(12));
        const qsizetype nameFrom = c.before.size(), nameTo = nameFrom + shownName.size(), dot = line.indexOf(QStringLiteral(".md"));
        qreal nameLeft = 1e9, nameRight = -1e9;  // of the name's letters, not of its invisible isolate
        for (qsizetype i = nameFrom; i < nameTo; ++i) {
            if (line[i].category() == QChar::Other_Format) continue;
            nameLeft = std::min(nameLeft, x[i]);
            nameRight = std::max(nameRight, x[i]);
        }
        for (qsizetype i = 0; i < nameFrom; ++i) EXPECT_LT(x[i], nameLeft) << "before the name: " << i;
        for (qsizetype i = nameTo; i < line.size(); ++i) EXPECT_GT(x[i], nameRight) << "after the name: " << i;
        for (qsizetype i = nameFrom; i < dot; ++i)
            if (line[i].category() != QChar::Other_Format) EXPECT_LT(x[i], x[dot]) << "the extension left of the name's letter " << i;
    }
}
