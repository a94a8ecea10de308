#pragma once
// Side-by-side measurement for noisy shared machines: the contenders of one row run interleaved,
// repetition by repetition, and each gets the median of its repetitions. Figures are compared as
// ratios within the same run; absolute times are context only.
#include <functional>
#include <string>
#include <vector>

namespace quon::bench {

struct Contender {
    std::string name;
    std::function<void()> run;  // one repetition of the row's work
};

// Median seconds per repetition for each contender, in the order given.
std::vector<double> MeasureInterleaved(const std::vector<Contender>& contenders, int cRepetitions);

double Seconds();

class Table {
public:
    explicit Table(std::string title);
    // One line: label, the product's time, and each peer's time with the product's ratio to it.
    void Row(const std::string& label, double product, const std::vector<std::pair<std::string, double>>& peers,
             const std::string& unit = "per op");
    void Note(const std::string& text);

private:
    std::string m_title;
};

std::string FormatDuration(double seconds);

// cch characters of text: ASCII letters, or with every third one outside ASCII (é, Cyrillic,
// CJK in turn) when fMixed (charset_rows.cpp).
std::wstring SampleText(long cch, bool fMixed);

}  // namespace quon::bench
