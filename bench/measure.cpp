/*
 * Times callbacks with the performance counter and prints the results as table rows.
 * MeasureInterleaved brackets each run with two Seconds calls and reduces the samples to one
 * figure per contender. Table takes such figures, formats them through FormatDuration and writes
 * them straight to stdout.
 */
#include "measure.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace quon::bench {

double Seconds()
{
    // Queried on the first call only; every later call divides by the same frequency.
    static const double s_frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / s_frequency;
}

std::vector<double> MeasureInterleaved(const std::vector<Contender>& contenders, int cRepetitions)
{
    std::vector<std::vector<double>> samples(contenders.size());
    for (int rep = 0; rep < cRepetitions; ++rep) {
        // Alternate the order so no contender always runs right after the same neighbour.
        for (size_t k = 0; k < contenders.size(); ++k) {
            // With three contenders, even repetitions run 0, 1, 2 and odd ones 2, 1, 0. Samples
            // are filed under i, so the results keep the caller's order.
            const size_t i = (rep % 2 == 0) ? k : contenders.size() - 1 - k;
            const double start = Seconds();
            contenders[i].run();
            samples[i].push_back(Seconds() - start);
        }
    }
    std::vector<double> medians;
    for (auto& s : samples) {
        std::sort(s.begin(), s.end());
        // An even count gives the upper middle sample: index 2 of 4. Zero repetitions give 0.0.
        medians.push_back(s.empty() ? 0.0 : s[s.size() / 2]);
    }
    return medians;
}

std::string FormatDuration(double seconds)
{
    char sz[32];
    if (seconds < 1e-6) {
        std::snprintf(sz, sizeof sz, "%7.1f ns", seconds * 1e9);
    } else if (seconds < 1e-3) {
        std::snprintf(sz, sizeof sz, "%7.2f us", seconds * 1e6);
    } else if (seconds < 1.0) {
        std::snprintf(sz, sizeof sz, "%7.2f ms", seconds * 1e3);
    } else {
        std::snprintf(sz, sizeof sz, "%7.2f s ", seconds);
    }
    return sz;
}

Table::Table(std::string title) : m_title(std::move(title))
{
    std::printf("\n%s\n", m_title.c_str());
}

void Table::Row(const std::string& label, double product,
                const std::vector<std::pair<std::string, double>>& peers, const std::string& unit)
{
    std::printf("  %-34s %s %-8s", label.c_str(), FormatDuration(product).c_str(), unit.c_str());
    for (const auto& [name, value] : peers) {
        // A ratio above 1 means the product took longer; a peer time of 0 prints x0.00 instead of
        // dividing by zero.
        std::printf(" | %s %s x%.2f", name.c_str(), FormatDuration(value).c_str(),
                    value > 0 ? product / value : 0.0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void Table::Note(const std::string& text)
{
    std::printf("  note: %s\n", text.c_str());
}

}  // namespace quon::bench
