/*
 * Keeps the curve as an immutable snapshot swapped whole under the lock, and interpolates gains
 * from the snapshot current when sampling starts, so a replacement midway cannot mix two curves.
 */
#include "core/audio/mic_equaliser.h"

namespace vc {

std::vector<micEqualiser::point> micEqualiser::defaultCurve()
{
    std::vector<point> curve;
    for (float hz : {0.0f, 64.0f, 128.0f, 300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f, 24000.0f})
        curve.push_back({hz, 1.0f});
    return curve;
}

void micEqualiser::setPoints(std::vector<point> points)
{
    auto next = std::make_shared<const std::vector<point>>(std::move(points));
    {
        std::lock_guard guard(lock_);
        curve_ = std::move(next);
    }
    // Counted after the swap: a reader that sees the new revision also gets the new curve, or a
    // later one.
    revision_.fetch_add(1);
}

std::shared_ptr<const std::vector<micEqualiser::point>> micEqualiser::points() const
{
    std::lock_guard guard(lock_);
    return curve_;
}

buff<float> micEqualiser::sample(int n) const
{
    if (n <= 0) return {};
    buff<float> gains(static_cast<std::uint32_t>(n), 1.0f);
    const auto curve = points();
    const std::size_t count = std::min(curve->size(), usedPoints);
    if (count < 2) return gains;

    const auto& p = *curve;
    float x0 = 0.0f;
    float y0 = p[0].gain;
    float x1 = p[1].frequency;
    float y1 = p[1].gain;
    std::size_t j = 1;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i) * 24000.0f / static_cast<float>(n);
        // A loop, since one step can pass several points: with n = 4 and the default curve, i = 1
        // is 6000 Hz and goes straight to the 4800 to 24000 segment. Frequencies must ascend.
        while (x > x1 && j + 1 < count) {
            ++j;
            x0 = x1;
            y0 = y1;
            x1 = p[j].frequency;
            y1 = p[j].gain;
        }
        // Two points at one frequency leave no slope to follow: take the upper one.
        gains[static_cast<std::uint32_t>(i)] = x1 != x0 ? (x - x0) / (x1 - x0) * (y1 - y0) + y0 : y1;
    }
    return gains;
}

} // namespace vc
