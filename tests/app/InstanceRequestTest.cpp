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

InstanceRequest request(const char* address, const QByteArray& token = {}, const QByteArray& startupId = {},
                        const QByteArray& display = {})
{
    return {QString::fromUtf8(address), QString::fromLatin1(token), QString::fromLatin1(startupId), QString::fromLatin1(display)};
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
        {"a display", "veltranmoor://dashboard\tdisplay=x11/:1", request("veltranmoor://dashboard", {}, {}, "x11/:1")},
        {"every field", "\tdisplay=none\tactivation-token=tok\tdesktop-startup-id=id_TIME1", request("", "tok", "id_TIME1", "none")},
        {"two displays", "\tdisplay=x11/:1\tdisplay=x11/:0", std::nullopt},
        {"a display with a blank", "\tdisplay=x11/: 1", std::nullopt},
        {"an empty display", "\tdisplay=", std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InstanceRequest> read = InstanceRequest::fromLine(c.line);
        EXPECT_EQ(read.has_value(), c.expected.has_value());
        if (!read || !c.expected) continue;
        EXPECT_EQ(read->address, c.expected->address);
        EXPECT_EQ(read->activationToken, c.expected->activationToken);
        EXPECT_EQ(read->startupId, c.expected->startupId);
        EXPECT_EQ(read->display, c.expected->display);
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
        {"a display", request("veltranmoor://recovery", {}, {}, "x11/:1,wayland//run/user/1000/wayland-1"),
         request("veltranmoor://recovery", {}, {}, "x11/:1,wayland//run/user/1000/wayland-1")},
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
        EXPECT_EQ(read->display, c.read.display);
    }

    // An address too long for a line is cut between characters, and the token still goes.
    const QByteArray line = InstanceRequest{longAddress, QStringLiteral("tok"), {}}.toLine();
    EXPECT_LE(line.size(), InstanceRequest::maxLineBytes);
    const std::optional<InstanceRequest> read = InstanceRequest::fromLine(QByteArrayView(line).chopped(1));
    ASSERT_TRUE(read) << "cut inside a character";
    EXPECT_TRUE(longAddress.startsWith(read->address));
    EXPECT_EQ(read->activationToken, QStringLiteral("tok"));
}

// Where a start shows its windows, and whether windows of the running instance reach it: one
// session's X and Wayland displays are one place, another session's are not, and a start without
// a display is never taken for one with.
TEST(InstanceRequest, PlacesTellSessionsApart)
{
    const struct {
        const char* name;
        QString platform;
        QByteArray display, wayland;
        QString place;
    } places[] = {
        {"X11", QStringLiteral("xcb"), ":0", {}, QStringLiteral("x11/:0")},
        {"X11 with a screen number", QStringLiteral("xcb"), ":1.0", {}, QStringLiteral("x11/:1")},
        {"X11 over the local transport", QStringLiteral("xcb"), "unix:2.1", {}, QStringLiteral("x11/:2")},
        {"a forwarded X display", QStringLiteral("xcb"), "localhost:10.0", {}, QStringLiteral("x11/localhost:10")},
        {"Wayland by name, with Xwayland", QStringLiteral("wayland"), ":0", "wayland-1",
         QStringLiteral("x11/:0,wayland//run/user/1000/wayland-1")},
        {"Wayland by path", QStringLiteral("wayland-egl"), {}, "/tmp/w 1", QStringLiteral("wayland//tmp/w%201")},
        {"X11 in a Wayland session", QStringLiteral("xcb"), ":0", "wayland-0",
         QStringLiteral("x11/:0,wayland//run/user/1000/wayland-0")},
        {"offscreen, whatever the variables say", QStringLiteral("offscreen"), ":0", "wayland-0", QStringLiteral("none")},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstanceRequest::placeOf(c.platform, c.display, c.wayland, "/run/user/1000"), c.place);
    }

    const struct {
        const char* name;
        QString running, asking;
        bool same;
    } pairs[] = {
        {"one X display", QStringLiteral("x11/:0"), QStringLiteral("x11/:0"), true},
        {"another X display", QStringLiteral("x11/:0"), QStringLiteral("x11/:1"), false},
        {"a Wayland client and an X client of one session", QStringLiteral("x11/:0,wayland//r/wayland-0"),
         QStringLiteral("x11/:0"), true},
        {"two Wayland sessions", QStringLiteral("x11/:0,wayland//r/wayland-0"), QStringLiteral("x11/:1,wayland//r/wayland-1"), false},
        {"a start without a display", QStringLiteral("x11/:0"), QStringLiteral("none"), false},
        {"an instance without a display", QStringLiteral("none"), QStringLiteral("x11/:0"), false},
        {"both without a display", QStringLiteral("none"), QStringLiteral("none"), true},
        {"an older version's start", QStringLiteral("x11/:0"), QString(), true},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstanceRequest::samePlace(c.running, c.asking), c.same);
    }

    EXPECT_EQ(InstanceRequest::describePlace(QStringLiteral("x11/:0,wayland//run/user/1000/wayland-0")),
              QStringLiteral("X display :0 and Wayland display wayland-0"));
    EXPECT_EQ(InstanceRequest::describePlace(QStringLiteral("none")), QStringLiteral("no display"));
}
