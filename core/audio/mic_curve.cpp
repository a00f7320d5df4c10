/*
 * Looks the Wireless up afresh on every call, so callers move from the fallback to the real curve
 * once one exists.
 */
#include "core/audio/mic_curve.h"

#include "core/audio/wireless.h"

namespace vc {

int micCurveRevisionNow()
{
    const auto wireless = getWireless();
    return wireless ? wireless->micCurveRevision() : noMicCurveRevision;
}

buff<float> micCurveNow(int n)
{
    if (n <= 0) return {};
    const auto wireless = getWireless();
    return wireless ? wireless->sampleMicEQ(n) : buff<float>(static_cast<std::uint32_t>(n), 1.0f);
}

} // namespace vc
