#include "text/line_ends.h"

#include "text/ascii_runs.h"

namespace quon {
namespace {

// The line end at index i (of cUnits units), which is a CR or an LF.
template <typename UnitAt>
LineEnd LineEndAt(int i, int cUnits, int cbUnit, bool fEnd, UnitAt unitAt) noexcept
{
    LineEnd end;
    end.cbText = i * cbUnit;
    end.cbEnd = cbUnit;
    if (unitAt(i) == L'\r') {
        if (i + 1 < cUnits) {
            if (unitAt(i + 1) == L'\n') end.cbEnd = 2 * cbUnit;
        } else if (!fEnd) {
            end.cbEnd = 0;
            end.fUndecided = true;
        }
    }
    return end;
}

}  // namespace

LineEnd FindLineEnd(const Charset& charset, const char* pb, int cb, bool fEnd) noexcept
{
    LineEnd none;
    if (pb == nullptr || cb <= 0) return none;
    const auto* const p = reinterpret_cast<const unsigned char*>(pb);
    if (charset.UnitBytes() == 1) {
        const int i = LineEndByte(pb, cb);
        if (i == cb) {
            none.cbText = cb;
            return none;
        }
        return LineEndAt(i, cb, 1, fEnd, [p](int k) { return static_cast<wchar_t>(p[k]); });
    }
    const int iLow = charset.kind == CharsetKind::Utf16Be ? 1 : 0;
    const auto unitAt = [p, iLow](int k) { return static_cast<wchar_t>(p[2 * k + iLow] | (p[2 * k + 1 - iLow] << 8)); };
    const int cUnits = cb / 2;
    for (int i = 0; i < cUnits; ++i) {
        const wchar_t wch = unitAt(i);
        if (wch == L'\n' || wch == L'\r') return LineEndAt(i, cUnits, 2, fEnd, unitAt);
    }
    none.cbText = cUnits * 2;
    return none;
}

}  // namespace quon
