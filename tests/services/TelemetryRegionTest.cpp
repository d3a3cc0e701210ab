#include "services/TelemetryCollector.h"

#include <gtest/gtest.h>

#include <QHash>

// The sharing default follows the region of the regional formats, not the interface language:
// it starts off when any of them is set in the EU/EEA, and wherever the region cannot be told.
TEST(TelemetryRegion, SharingDefaultFollowsTheRegionalFormats)
{
    const struct {
        QHash<QByteArray, QByteArray> env;
        bool sharingOn;
    } cases[] = {
        // English menus in Germany: any one category set there is enough.
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"LC_MONETARY", "de_DE.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_PAPER", "fr_FR.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MEASUREMENT", "de_AT.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MONETARY", "nl_NL.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ADDRESS", "pl_PL.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TELEPHONE", "sv_SE.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_NAME", "fi_FI.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_IDENTIFICATION", "da_DK.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "cs_CZ.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_COLLATE", "pt_PT.UTF-8"}}, false},
        // The language of the menus is not where the user is.
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, true},
        // Whichever variable comes first, an EU/EEA territory in a later one still counts.
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "it_IT.UTF-8"}}, false},
        {{{"LC_MONETARY", "en_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, false},
        // No territory anywhere.
        {{{"LANG", "C.UTF-8"}}, false},
        {{{"LANG", "POSIX"}}, false},
        {{}, false},
        {{{"LANG", "eo"}}, false},
        {{{"LANG", "xx_ZZ.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LANG", ""}}, false},
        {{{"LANG", "fr_FR.UTF-8"}}, false},
        {{{"LANG", "de_DE.UTF-8@euro"}}, false},
        {{{"LANG", "en_GB.UTF-8"}}, false},
        {{{"LANG", "nb_NO.UTF-8"}}, false},
        {{{"LANG", "de_CH.UTF-8"}}, false},
        // Parts of the Union that have codes of their own.
        {{{"LANG", "fr_RE.UTF-8"}}, false},
        {{{"LANG", "fr_GP.UTF-8"}}, false},
        {{{"LANG", "fr_MQ.UTF-8"}}, false},
        {{{"LANG", "fr_GF.UTF-8"}}, false},
        {{{"LANG", "fr_YT.UTF-8"}}, false},
        {{{"LANG", "fr_MF.UTF-8"}}, false},
        {{{"LANG", "es_IC.UTF-8"}}, false},
        {{{"LANG", "es_EA.UTF-8"}}, false},
        {{{"LANG", "sv_AX.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, true},
        {{{"LANG", "ja_JP.UTF-8"}}, true},
        {{{"LANG", "sr_RS@latin"}}, true},
        {{{"LC_TIME", "en_US.UTF-8"}}, true},
        {{{"LC_PAPER", "en_CA.UTF-8"}}, true},
        // A value without a territory is passed over, whichever variable holds it; an empty
        // one is not set.
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_TIME", "POSIX"}, {"LC_PAPER", "C.UTF-8"}, {"LANG", "en_CA.UTF-8"}}, true},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}, {"LC_MONETARY", "en_CA.UTF-8"}}, true},
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}}, false},
    };
    for (const auto& c : cases) {
        const auto region =
            TelemetryCollector::regionFromEnvironment([&](const char* name) { return c.env.value(QByteArray(name)); });
        QByteArrayList shown;
        for (auto it = c.env.begin(); it != c.env.end(); ++it) shown << it.key() + '=' + it.value();
        EXPECT_EQ(!TelemetryCollector::isEURegion(region), c.sharingOn) << shown.join(' ').constData();
        // The question's default button keeps that default.
        EXPECT_EQ(TelemetryCollector::consentQuestion(TelemetryCollector::isEURegion(region)).firstIsDefault, c.sharingOn);
    }
    EXPECT_EQ(TelemetryCollector::territoryOf("de_DE.UTF-8@euro"), QStringLiteral("DE"));
    EXPECT_EQ(TelemetryCollector::territoryOf("C.UTF-8"), std::nullopt);
    // The territory that decides is named, whichever variable holds it.
    const QHash<QByteArray, QByteArray> mixed{{"LC_ALL", "en_US.UTF-8"}, {"LC_PAPER", "fr_RE.UTF-8"}, {"LANG", "C"}};
    EXPECT_EQ(TelemetryCollector::regionFromEnvironment([&](const char* name) { return mixed.value(QByteArray(name)); }),
              QStringLiteral("RE"));
}

