/*
 * Multiplies transmit blocks by a gain envelope driven by two countdown counters. keyDown and
 * keyUp each arm one counter and disarm the other, and apply steps the armed one per sample, so an
 * envelope carries on across block boundaries. Both directions read the same cosine table, the
 * fall in mirrored order.
 */
#include "dsp/helpers/tx_ramps.h"

#include <array>
#include <cmath>
#include <numbers>

namespace vc {

namespace {

// 0.5 cos(pi c / 512) + 0.5, worked in double and kept as float, once.
const std::array<float, txRamps::rampLength + 1>& rampTable()
{
    static const auto table = [] {
        std::array<float, txRamps::rampLength + 1> t{};
        for (std::int32_t c = 0; c <= txRamps::rampLength; ++c)
            t[static_cast<std::size_t>(c)] =
                static_cast<float>(0.5 * std::cos(std::numbers::pi * c / txRamps::rampLength) + 0.5);
        return t;
    }();
    return table;
}

} // namespace

float txRamps::riseGain(std::int32_t c) noexcept { return rampTable()[static_cast<std::size_t>(c)]; }

void txRamps::keyDown(bool lead) noexcept
{
    keyDownActive_ = true;
    keyUpActive_ = false;
    // With lead, counts 1280 to 513 are silent and 512 to 0 form the rise.
    keyDownCount_ = lead ? rampLength + keyDownLead : rampLength;
}

void txRamps::keyUp(std::int32_t tail) noexcept
{
    keyUpActive_ = true;
    keyDownActive_ = false;
    keyUpCount_ = tail;
}

void txRamps::finishKeyUp() noexcept
{
    // Only ever lowers the count, so a key-up already past the release point is not moved back.
    if (keyUpActive_ && keyUpCount_ > releaseCount) keyUpCount_ = releaseCount;
}

void txRamps::apply(const buff<complexf>& block) noexcept
{
    const auto& table = rampTable();
    const std::uint32_t n = block.size();
    if (keyDownActive_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t c = keyDownCount_;
            // Count 0 still applies gain 1; at -1 the rise is over and the rest of the block
            // passes unchanged.
            if (c < 0) {
                keyDownActive_ = false;
                return;
            }
            if (c > rampLength)
                block[i] = complexf{};
            else
                block[i] *= table[static_cast<std::size_t>(c)];
            --keyDownCount_;
        }
        return;
    }
    if (!keyUpActive_) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        // With a tail of 600, counts 600 to 513 pass at full level, 512 to 1 read entries 0 to
        // 511, and silence follows.
        const std::int32_t c = keyUpCount_;
        if (c <= 0)
            block[i] = complexf{};
        else if (c <= rampLength)
            block[i] *= table[static_cast<std::size_t>(rampLength - c)];
        // Far below the release point the count would eventually wrap; it need not go further.
        if (keyUpCount_ > releaseCount - rampLength) --keyUpCount_;
    }
}

} // namespace vc
