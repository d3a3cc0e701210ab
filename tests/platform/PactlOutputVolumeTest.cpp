// The output volume as the sound server tool's JSON gives it: the default output named by the
// server's information, its levels in the order of its channel map.
#include "platform/linux/PactlOutputVolume.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VELTRANMOOR_FIXTURES "/pactl/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PactlOutputVolume, TheDefaultOutputsLevelsInItsChannelOrder)
{
    const QByteArray info = fixture("info.json");
    const QByteArray sinks = fixture("sinks.json");
    ASSERT_FALSE(info.isEmpty() || sinks.isEmpty());
    const std::optional<QString> sink = PactlOutputVolume::parseDefaultSink(info);
    ASSERT_EQ(sink, QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-surround-51"));
    // Not the first output listed, and its channels are not in alphabetical order.
    EXPECT_EQ(PactlOutputVolume::parseLevels(sinks, *sink), (OutputVolume::Levels{30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(PactlOutputVolume::parseLevels(sinks, QStringLiteral("alsa_output.usb-headset.analog-stereo")),
              (OutputVolume::Levels{90, 90}));
}

TEST(PactlOutputVolume, AnythingElseReadsAsNoLevels)
{
    const QByteArray one = R"([{"name":"out","channel_map":"front-left,front-right","volume":{"front-left":{"value_percent":"30%"},%1}}])";
    const struct {
        const char* what;
        QByteArray sinks;
        const char* sink;
    } rows[] = {
        {"no such output", fixture("sinks.json"), "hdmi"},
        {"a channel of the map without its volume", QByteArray(one).replace("%1", R"("rear-left":{"value_percent":"40%"})"), "out"},
        {"a percent without its sign", QByteArray(one).replace("%1", R"("front-right":{"value_percent":"40"})"), "out"},
        {"a percent that is no number", QByteArray(one).replace("%1", R"("front-right":{"value_percent":"loud%"})"), "out"},
        {"a negative percent", QByteArray(one).replace("%1", R"("front-right":{"value_percent":"-5%"})"), "out"},
        {"no channel map", R"([{"name":"out","volume":{"mono":{"value_percent":"30%"}}}])", "out"},
        {"the tool's text output", "Volume: front-left: 19660 /  30% / -31.37 dB\n", "out"},
        {"torn JSON", fixture("sinks.json").left(700), "alsa_output.pci-0000_00_1f.3.analog-surround-51"},
        {"an object, not a list", R"({"name":"out","channel_map":"mono","volume":{"mono":{"value_percent":"30%"}}})", "out"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PactlOutputVolume::parseLevels(row.sinks, QLatin1String(row.sink)), std::nullopt) << row.what;
    }
    EXPECT_EQ(PactlOutputVolume::parseLevels(QByteArray(one).replace("%1", R"("front-right":{"value_percent":"40%"})"), QStringLiteral("out")),
              (OutputVolume::Levels{30, 40}))
        << "the table's own fixture is sound";
    for (const QByteArray& info : {QByteArray(), QByteArray("{}"), QByteArray(R"({"default_sink_name":""})"),
                                   QByteArray(R"({"default_sink_name":7})"), QByteArray("Server Name: pulseaudio\n")}) {
        EXPECT_EQ(PactlOutputVolume::parseDefaultSink(info), std::nullopt) << info.constData();
    }
}
