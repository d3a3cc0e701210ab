// The line a later start sends to the running instance: read strictly, since any process of the
// user's may write it; an older version's plain line still reads as its address.
#include "app/InstanceRequest.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    QByteArray line;  // without the line feed
    std::optional<InstanceRequest> expected;
};

InstanceRequest request(const char* address, const QByteArray& token = {}, const QByteArray& startupId = {})
{
    return {QString::fromUtf8(address), QString::fromLatin1(token), QString::fromLatin1(startupId)};
}

QByteArray withToken(const QByteArray& token) { return "veltranmoor://dashboard\tactivation-token=" + token; }

}  // namespace

TEST(InstanceRequest, LinesAreReadStrictly)
{
    const QByteArray longest(InstanceRequest::maxTokenBytes, 'k');
    const QList<LineCase> cases{
        {"a plain start", "", request("")},
        {"an address alone, as older versions send it", "veltranmoor://dashboard", request("veltranmoor://dashboard")},
        {"blanks around the address", "  veltranmoor://dashboard ", request("veltranmoor://dashboard")},
        {"an address and a token", withToken("kwin-42_a.b/c=="), request("veltranmoor://dashboard", "kwin-42_a.b/c==")},
        {"a plain start with a token", "\tactivation-token=0123abcd", request("", "0123abcd")},
        {"the longest token", withToken(longest), request("veltranmoor://dashboard", longest)},
        {"a token one byte too long", withToken(longest + 'k'), std::nullopt},
        {"an empty token", withToken(""), std::nullopt},
        {"a token with an escape sequence", withToken("abc\x1b[2Jdef"), std::nullopt},
        {"a token with a carriage return", withToken("abc\rdef"), std::nullopt},
        {"a token with a blank", withToken("abc def"), std::nullopt},
        {"a token with DEL", withToken("abc\x7f"), std::nullopt},
        {"a token with a NUL", withToken(QByteArray("abc\0def", 7)), std::nullopt},
        {"a token that is not ASCII", withToken("jeton-\xc3\xa9"), std::nullopt},
        {"two tokens", withToken("a") + "\tactivation-token=b", std::nullopt},
        {"a startup id", "veltranmoor://recovery\tdesktop-startup-id=xfce4-panel-1234-host-_TIME5678",
         request("veltranmoor://recovery", {}, "xfce4-panel-1234-host-_TIME5678")},
        {"a token and a startup id", withToken("tok") + "\tdesktop-startup-id=id_TIME1", request("veltranmoor://dashboard", "tok", "id_TIME1")},
        {"a startup id before the token", "\tdesktop-startup-id=id_TIME1\tactivation-token=tok", request("", "tok", "id_TIME1")},
        {"two startup ids", "\tdesktop-startup-id=a\tdesktop-startup-id=b", std::nullopt},
        {"a startup id with a blank", "\tdesktop-startup-id=a b", std::nullopt},
        {"an empty startup id", "\tdesktop-startup-id=", std::nullopt},
        {"a field nobody defined", "veltranmoor://dashboard\tcolour=red", std::nullopt},
        {"a field without its name", "veltranmoor://dashboard\tabc", std::nullopt},
        {"a tab after the address and nothing more", "veltranmoor://dashboard\t", std::nullopt},
        {"a control character in the address", "veltranmoor://dash\x01board", std::nullopt},
        {"a C1 control character in the address", "veltranmoor://dash\xc2\x9b" "board", std::nullopt},
        {"bytes that are not UTF-8", "veltranmoor://\xff\xfe", std::nullopt},
        {"the longest line", QByteArray(InstanceRequest::maxLineBytes - 1, 'a'),
         request(QByteArray(InstanceRequest::maxLineBytes - 1, 'a').constData())},
        {"a line one byte too long", QByteArray(InstanceRequest::maxLineBytes, 'a'), std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InstanceRequest> read = InstanceRequest::fromLine(c.line);
        EXPECT_EQ(read.has_value(), c.expected.has_value());
        if (!read || !c.expected) continue;
        EXPECT_EQ(read->address, c.expected->address);
        EXPECT_EQ(read->activationToken, c.expected->activationToken);
        EXPECT_EQ(read->startupId, c.expected->startupId);
    }
}

// What a start sends is a single line the running instance reads back as the same request; what
// cannot be sent as it is changes the request in a way that opens nothing.
TEST(InstanceRequest, WhatAStartSendsReadsBackAsItsRequest)
{
    struct Case {
        const char* name;
        InstanceRequest sent;
        InstanceRequest read;
    };
    const QString longAddress = QStringLiteral("veltranmoor://") + QString(2 * InstanceRequest::maxLineBytes, QChar(0xe9));
    const QList<Case> cases{
        {"a plain start", request(""), request("")},
        {"an address and a token", request("veltranmoor://dashboard", "sway-7f3a"),
         request("veltranmoor://dashboard", "sway-7f3a")},
        {"a token that would break the line", request("veltranmoor://dashboard", "abc\ndef"),
         request("veltranmoor://dashboard")},
        {"a token too long", {QStringLiteral("veltranmoor://dashboard"), QString(InstanceRequest::maxTokenBytes + 1, QLatin1Char('k'))},
         request("veltranmoor://dashboard")},
        {"an address with a line feed in it", request("veltranmoor://dashboard\nveltranmoor://dashboard", "t"),
         request("veltranmoor://dashboard%0Aveltranmoor://dashboard", "t")},
        {"an address with a tab in it", request("veltranmoor://x\tactivation-token=forged"),
         request("veltranmoor://x%09activation-token=forged")},
        {"a token and a startup id", request("veltranmoor://recovery", "tok", "launcher-1-host-_TIME42"),
         request("veltranmoor://recovery", "tok", "launcher-1-host-_TIME42")},
        {"a startup id that would break the line", request("", "tok", "a\tdesktop-startup-id=b"), request("", "tok")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray line = c.sent.toLine();
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        const std::optional<InstanceRequest> read = InstanceRequest::fromLine(QByteArrayView(line).chopped(1));
        ASSERT_TRUE(read) << line.toStdString();
        EXPECT_EQ(read->address, c.read.address);
        EXPECT_EQ(read->activationToken, c.read.activationToken);
        EXPECT_EQ(read->startupId, c.read.startupId);
    }

    // An address too long for a line is cut between characters, and the token still goes.
    const QByteArray line = InstanceRequest{longAddress, QStringLiteral("tok"), {}}.toLine();
    EXPECT_LE(line.size(), InstanceRequest::maxLineBytes);
    const std::optional<InstanceRequest> read = InstanceRequest::fromLine(QByteArrayView(line).chopped(1));
    ASSERT_TRUE(read) << "cut inside a character";
    EXPECT_TRUE(longAddress.startsWith(read->address));
    EXPECT_EQ(read->activationToken, QStringLiteral("tok"));
}
