#pragma once
// The level window of the Airspy radios: batch peaks are collected for 0.2 s of
// samples, then the window's peak is published and the window starts from 0.
// The first window starts from 1.0, so the first publication after creation is
// at least full scale. Time is counted in float seconds of samples at the
// radio's rate (at 2.5 MS/s with 65536 pairs a transfer, every 8th one closes).
//
// Thread: the library's sample thread only.
#include <cstdint>
#include <optional>

namespace vc {

class peakWindow {
public:
    static constexpr float seconds = 0.2f;

    // The window's peak when this batch closed it. A rate of 0 or less adds no time.
    std::optional<float> add(float batchPeak, std::int32_t count, std::int32_t rate) noexcept
    {
        if (batchPeak > peak_) peak_ = batchPeak;
        if (rate > 0 && count > 0) time_ += static_cast<float>(count) / static_cast<float>(rate);
        if (!(time_ > seconds)) return std::nullopt;
        const float closed = peak_;
        time_ = 0.0f;
        peak_ = 0.0f;
        return closed;
    }

private:
    float peak_ = 1.0f;
    float time_ = 0.0f;
};

} // namespace vc
