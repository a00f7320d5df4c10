/*
 * Turns the tone magnitudes of one sync candidate into LDPC input. An extractor steps over the
 * sync symbols, compares the tones of each data symbol and writes raw differences, which
 * normaliseSoftBits then scales in place. The extractors do no bounds checks: they rely on the
 * search's offset limits to keep their reads inside the waterfall.
 */
#include "modes/ft8/soft_bits.h"

#include "modes/ft8/ldpc.h"

#include <algorithm>
#include <cmath>

namespace vc::ft8 {

namespace {

float max4(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }

} // namespace

void extractBitsFt8(const waterfall& wf, syncCandidate& c, const std::uint8_t* toneMap, float* soft)
{
    int levelSum = 0;
    for (int i = 0; i < 58; ++i) {
        // Skips the sync arrays at symbols 0-6 and 36-42: i = 28 reads symbol 35, i = 29 symbol
        // 43.
        const int block = c.timeOffset + (i < 29 ? 7 : 14) + i;
        const std::uint8_t* base = wf.magnitudes.data() + wf.rowStart(block, c.timeStep, c.freqStep) + c.freqOffset;
        float s[8];
        for (int j = 0; j < 8; ++j) s[j] = base[toneMap[j]];
        // Strongest tone with the bit at 1 minus strongest with it at 0, high bit first. Value 5
        // (101) at 200 and the others at 100 gives +100, -100, +100.
        soft[3 * i] = max4(s[4], s[5], s[6], s[7]) - max4(s[0], s[1], s[2], s[3]);
        soft[3 * i + 1] = max4(s[2], s[3], s[6], s[7]) - max4(s[0], s[1], s[4], s[5]);
        soft[3 * i + 2] = max4(s[1], s[3], s[5], s[7]) - max4(s[0], s[2], s[4], s[6]);
        levelSum += base[0];
    }
    c.level = levelSum / 58;
}

void extractBitsFt4(const waterfall& wf, syncCandidate& c, const std::uint8_t* toneMap, float* soft)
{
    int levelSum = 0;
    for (int i = 0; i < 87; ++i) {
        // Data symbols are 4-32, 37-65 and 70-98, between the four-symbol sync arrays.
        const int block = c.timeOffset + (i < 29 ? 4 : i < 58 ? 8 : 12) + i;
        const std::uint8_t* base = wf.magnitudes.data() + wf.rowStart(block, c.timeStep, c.freqStep) + c.freqOffset;
        float s[4];
        for (int j = 0; j < 4; ++j) s[j] = base[toneMap[j]];
        soft[2 * i] = std::max(s[2], s[3]) - std::max(s[0], s[1]);
        soft[2 * i + 1] = std::max(s[1], s[3]) - std::max(s[0], s[2]);
        levelSum += base[0];
    }
    c.level = levelSum / 87;
}

bool normaliseSoftBits(float* soft)
{
    float sum = 0.0f;
    float sum2 = 0.0f;
    for (int n = 0; n < codewordBits; ++n) {
        sum += soft[n];
        sum2 += soft[n] * soft[n];
    }
    constexpr float inverse = 0.0057471264f; // 1 / 174
    const float variance = (sum2 - sum * sum * inverse) * inverse;
    if (!std::isfinite(variance) || variance <= 0.0f) return false;
    // The mean is not removed, so signs stay as they are; variance 400 gives scale 0.2.
    const float scale = std::sqrt(16.0f / variance);
    // A tiny variance can push the quotient to infinity; testing before the loop leaves soft
    // untouched.
    if (!std::isfinite(scale)) return false;
    for (int n = 0; n < codewordBits; ++n) soft[n] *= scale;
    return true;
}

} // namespace vc::ft8
