#pragma once

// A figure taken in rounds side by side, printed on one line as its median with the spread of its
// rounds, then whether it meets its goal: the median and at least four in five of its rounds
// within the goal, out of five rounds or more (one quiet round says little about the next).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Rounds {
    std::vector<double> values;  // one per round; a round without the figure is left out

    double median() const
    {
        if (values.empty()) return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    int within(double goal) const { return int(std::count_if(values.begin(), values.end(), [goal](double v) { return v <= goal; })); }
    bool met(double goal) const
    {
        const int n = int(values.size());
        return n >= 5 && median() <= goal && within(goal) * 5 >= n * 4;
    }
};

// `name 0.43 (min 0.40 max 0.52, 5 rounds, 4 within 0.5)` then `name_met yes|no`; `what` says
// what was compared, after the parenthesis.
inline void printRounds(const std::string& name, const Rounds& r, double goal, const char* format = "%.3f",
                        const std::string& what = std::string())
{
    if (r.values.empty()) {
        std::printf("%s unknown (no round gave it)\n", name.c_str());
        std::printf("%s_met no\n", name.c_str());
        return;
    }
    const auto f = [format](double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, format, v);
        return std::string(buffer);
    };
    const auto g = [](double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return std::string(buffer);
    };
    std::printf("%s %s (min %s max %s, %zu rounds, %d within %s)%s%s\n", name.c_str(), f(r.median()).c_str(), f(r.min()).c_str(),
                f(r.max()).c_str(), r.values.size(), r.within(goal), g(goal).c_str(), what.empty() ? "" : " ", what.c_str());
    std::printf("%s_met %s\n", name.c_str(), r.met(goal) ? "yes" : "no");
}

}  // namespace bench
