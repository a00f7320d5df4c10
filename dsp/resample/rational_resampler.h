#pragma once
// Polyphase FIR resampler of complex samples by L/M (interpolate by L, decimate by
// M), 47 taps per phase. Filters are designed once per (L, M) and shared by every
// resampler of the process.
//
// Per block: view = inputBuffer(n); write the n new samples into it; then
// count = process(out) and use out[0 ... count - 1]. The output stream does not
// depend on how the input is split into blocks.
//
// The factors follow from the rates of a radio and a mode, so they are checked
// where a resampler is made: make() returns none for factors it cannot run, and the
// owner logs that and keeps its previous resampler. A resampler owns its history
// and is move-only: a copy would share the history, and running either would move
// the other's samples under it. Owners move a new resampler over theirs when the
// rate plan changes. The filter is shared (read only) with the filter cache.
#include "dsp/buffer/buff.h"

#include <cstdint>
#include <optional>

namespace vc {

class rationalResampler {
public:
    // Factors 0: accepts input and never outputs anything.
    rationalResampler() = default;

    // A resampler by L/M, or none unless L >= 1, M >= 1 and 48000 * L fits 32 bits.
    [[nodiscard]] static std::optional<rationalResampler> make(std::int32_t L, std::int32_t M);

    rationalResampler(const rationalResampler&) = delete;
    rationalResampler& operator=(const rationalResampler&) = delete;
    // The moved-from resampler is left with factors 0, as if default-constructed.
    rationalResampler(rationalResampler&& source) noexcept;
    rationalResampler& operator=(rationalResampler&& source) noexcept;
    ~rationalResampler() = default;

    // The polyphase filter of (L, M): for phase p and tap k, h[k*L + p] of a
    // low-pass at 14000/48000 of the output rate, stored twice at floats
    // 2*(47*p + k) and 2*(47*p + k) + 1 so one 4-float load matches two complex
    // samples. Here and in cachedFilter the factors are ones make() accepts.
    static buff<float> designFilter(std::int32_t L, std::int32_t M);

    // The process-wide shared filter of (L, M), designed on the first request.
    static buff<float> cachedFilter(std::int32_t L, std::int32_t M);

    // A view of n history samples where the caller writes the next n inputs. When
    // the history cannot take them it is compacted to the samples still needed,
    // and grown when even that is not enough. A request the 32-bit history could
    // never hold is logged and gets an empty view.
    buff<complexf> inputBuffer(std::uint32_t n);

    // Writes as many outputs as the written input allows, at most out's size, from
    // out[0] on; returns their number.
    std::uint32_t process(buff<complexf> out);

    std::int64_t interpolation() const noexcept { return L_; }
    std::int64_t decimation() const noexcept { return M_; }
    const buff<float>& filter() const noexcept { return filter_; }

    static constexpr std::int64_t tapsPerPhase = 47;
    static constexpr std::uint32_t historySize = 8192;
    // Zeros ahead of the first input: the first input sample gets input index 47,
    // so output 0 reads exactly the 47 zeros in front of it.
    static constexpr std::int64_t initialFill = 160;

private:
    static bool acceptsFactors(std::int32_t L, std::int32_t M) noexcept;
    // Factors already checked by make().
    rationalResampler(std::int32_t L, std::int32_t M);
    void compact();

    buff<float> filter_;
    buff<complexf> history_;
    std::int64_t L_ = 0;
    std::int64_t M_ = 0;
    // Output n starts at input index ceil(n*M/L) with phase ceil(n*M/L)*L - n*M.
    // Both are stepped per output (M = wholeStep*L + partStep) rather than divided
    // out, and the window start is kept as a history index, so nothing grows with
    // the stream and compaction only shifts it.
    std::int64_t wholeStep_ = 0;
    std::int64_t partStep_ = 0;
    std::int64_t phase_ = 0;
    std::int64_t windowStart_ = initialFill - tapsPerPhase; // history index of the next output's first sample
    std::int64_t writePosition_ = initialFill;              // history index of the next input sample
};

} // namespace vc
