#include "core/FileName.h"

#include <gtest/gtest.h>

namespace {

// Every name a folder can hold comes back as the same bytes; one that is UTF-8 is the text it
// always was, and no two names become one.
TEST(FileName, BytesRoundTripAndUtf8StaysText)
{
    struct Row {
        const char* what;
        QByteArray bytes;
        bool utf8;
    } rows[] = {
        {"plain", QByteArray("report.md"), true},
        {"accents and an emoji", QByteArray("r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.txt"), true},
        {"Latin-1", QByteArray("bad\xff\xfe.txt"), false},
        {"a lone continuation byte", QByteArray("a\x80z"), false},
        {"a sequence cut short", QByteArray("cut\xe2\x82"), false},
        {"an overlong slash", QByteArray("\xc0\xaf"), false},
        {"an encoded surrogate", QByteArray("\xed\xa0\x80"), false},
        {"past U+10FFFF", QByteArray("\xf4\x90\x80\x80"), false},
        {"bytes that spell an escape's UTF-8", QByteArray("\xed\xb3\xbf"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = FileName::decode(row.bytes);
        EXPECT_EQ(FileName::encode(name), row.bytes) << name.toStdString();
        EXPECT_EQ(FileName::hasRawBytes(name), !row.utf8);
        if (row.utf8) {
            EXPECT_EQ(name, QString::fromUtf8(row.bytes));
        }
    }
    // Names that differ in a byte stay apart.
    EXPECT_NE(FileName::decode("bad\xff.txt"), FileName::decode("bad\xfe.txt"));
    EXPECT_NE(FileName::decode("bad\xff.txt"), FileName::decode("bad\xef\xbf\xbd.txt"));  // U+FFFD itself
    // A character outside the first plane is a pair of surrogates, not two escapes.
    const QString pair = QString::fromUtf8("\xf0\x9f\x93\x84");
    EXPECT_FALSE(FileName::hasRawBytes(pair));
    EXPECT_EQ(FileName::encode(pair), QByteArray("\xf0\x9f\x93\x84"));
}

}  // namespace
