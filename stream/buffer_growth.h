#pragma once
// How the memory buffer of a stream grows: by the fewest whole 4096-byte steps that make room,
// added to the old capacity (which itself need not be a multiple of the step), and never past
// the largest size: the last step below it is cut to LONG_MAX.
#include <climits>

namespace quon {

constexpr long kBufferGrowthStep = 4096;

// The capacity that holds cbNeeded bytes, grown from cbCapacity (unchanged when it already
// does). False when cbNeeded itself passes the signed 32-bit range.
constexpr bool GrownCapacity(long cbCapacity, long long cbNeeded, long* pcbNew) noexcept
{
    if (cbNeeded > LONG_MAX) return false;
    if (cbNeeded <= cbCapacity) {
        *pcbNew = cbCapacity;
        return true;
    }
    const long long cbShortfall = cbNeeded - cbCapacity;
    const long long cSteps = (cbShortfall + kBufferGrowthStep - 1) / kBufferGrowthStep;
    const long long cbNew = cbCapacity + cSteps * kBufferGrowthStep;
    *pcbNew = cbNew > LONG_MAX ? LONG_MAX : static_cast<long>(cbNew);
    return true;
}

}  // namespace quon
