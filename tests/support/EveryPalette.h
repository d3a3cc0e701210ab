#pragma once

// Tests that run once in each palette: the palettes' ids as the parameter, each test named by
// its palette, and a fixture giving the test its palette.
#include "core/MainLoopWatchdog.h"
#include "ui/theme/PaletteTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<QString> allPaletteIds()
{
    std::vector<QString> ids;
    for (const PaletteTheme& t : PaletteTheme::all()) ids.push_back(t.id);
    return ids;
}

inline std::string paletteTestName(const testing::TestParamInfo<QString>& info)
{
    return QString(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
}

// Drawing every part of a window in a palette under the sanitizers takes longer than the
// main-loop watchdog allows a user's event; no user does it, and the views' speed is watched
// elsewhere.
class EveryPalette : public testing::TestWithParam<QString> {
protected:
    void SetUp() override { MainLoopWatchdog::instance().setBoundMs(std::max(m_bound, 2000)); }
    void TearDown() override { MainLoopWatchdog::instance().setBoundMs(m_bound); }
    const PaletteTheme& palette() const { return *PaletteTheme::find(GetParam()); }

private:
    int m_bound = MainLoopWatchdog::instance().boundMs();
};

#define INSTANTIATE_FOR_EVERY_PALETTE(Suite) \
    INSTANTIATE_TEST_SUITE_P(AllPalettes, Suite, testing::ValuesIn(allPaletteIds()), paletteTestName)
