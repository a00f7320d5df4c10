#include "dsp/filter/fft_filter.h"

#include "dsp/design/band_pass.h"
#include "dsp/design/kernel_cache.h"
#include "dsp/fft/fft.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <limits>

namespace vc {

namespace {

// Two complex products a*b at once, a and b as (re, im, re, im).
inline __m128 complexProduct(__m128 a, __m128 b)
{
    const __m128 signs = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    const __m128 bRe = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 bIm = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 aSwapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(a, bRe), _mm_xor_ps(_mm_mul_ps(aSwapped, bIm), signs));
}

// acc[k] (+)= sum over t of x[t][k] * h[t][k] for `floats` floats (a multiple of 4).
// All terms of a bin are summed in registers so the accumulator is written once.
void multiplyAccumulate(float* acc, const float* const* x, const float* const* h, std::size_t terms,
                        std::size_t floats, bool add)
{
    for (std::size_t f = 0; f < floats; f += 4) {
        __m128 sum = add ? _mm_loadu_ps(acc + f) : _mm_setzero_ps();
        for (std::size_t t = 0; t < terms; ++t)
            sum = _mm_add_ps(sum, complexProduct(_mm_loadu_ps(x[t] + f), _mm_loadu_ps(h[t] + f)));
        _mm_storeu_ps(acc + f, sum);
    }
}

const float* floats(const buff<complexf>& b) { return reinterpret_cast<const float*>(b.data()); }

std::int32_t asInt(std::uint32_t v)
{
    return v > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? -1 : std::int32_t(v);
}

} // namespace

fftFilter::fftFilter(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition)
{
    build(vc::partitionCount(size, partition), partition);
    setBand(low, high, rate, size, partition);
}

fftFilter::fftFilter(buff<complexf> taps, std::uint32_t partition)
{
    build(vc::partitionCount(taps.size(), partition), partition);
    setKernel(taps);
}

void fftFilter::build(std::uint32_t count, std::uint32_t partition)
{
    partition_ = partition;
    count_ = partition == 0 ? 0 : count;
    slot_ = 0;
    const std::uint32_t points = 2 * partition_;
    inputBlock_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    accumulator_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    outputBlock_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    delayLine_.assign(count_, buff<complexf>());
    for (auto& block : delayLine_) block = buff<complexf>(points, complexf(0.0f, 0.0f));
    partitions_.clear();
    inputView_ = inputBlock_.slice(partition_, partition_);
    outputView_ = outputBlock_.slice(partition_, partition_);
}

void fftFilter::resizeDelayLine(std::uint32_t count)
{
    // The most recent spectra move to the end of the new line with the slot back at
    // 0, which is where process() looks for them.
    kernelPartitionList line(count);
    const std::uint32_t kept = std::min(count, count_);
    for (std::uint32_t m = 1; m <= kept; ++m) line[count - m] = delayLine_[(slot_ + count_ - m) % count_];
    for (std::uint32_t m = kept; m < count; ++m)
        line[count - 1 - m] = buff<complexf>(2 * partition_, complexf(0.0f, 0.0f));
    delayLine_ = std::move(line);
    count_ = count;
    slot_ = 0;
}

void fftFilter::setBand(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition)
{
    const std::uint32_t count = vc::partitionCount(size, partition);
    if (partition != partition_)
        build(count, partition);
    else if (count != count_)
        resizeDelayLine(count);
    if (count_ == 0) {
        partitions_.clear();
        return;
    }
    if (const kernelCacheEntry* entry = findKernelCacheEntry(low, high, rate, asInt(size), asInt(partition)))
        partitions_ = entry->partitions;
    else
        partitions_ = makeKernelPartitions(designBandPass(low, high, rate, size, size), partition_, count_);
}

void fftFilter::setKernel(buff<complexf> taps)
{
    if (partition_ == 0) return;
    const std::uint32_t needed = vc::partitionCount(taps.size(), partition_);
    if (needed > count_) resizeDelayLine(needed);
    partitions_ = makeKernelPartitions(taps, partition_, count_);
}

void fftFilter::accumulate()
{
    // Partition 0 (element N - 1) meets the newest spectrum, partition i the one i
    // blocks older. Rather than one complexMultiplyAccumulate pass per partition, all
    // partitions of a bin are summed at once (a handful of terms per pass keeps the
    // pointers in registers), so the accumulator is stored once instead of N times.
    constexpr std::size_t group = 8;
    std::array<const float*, group> x{};
    std::array<const float*, group> h{};
    float* acc = reinterpret_cast<float*>(accumulator_.data());
    const std::size_t values = std::size_t{4} * partition_;
    for (std::uint32_t first = 0; first < count_; first += group) {
        const std::uint32_t terms = std::min<std::uint32_t>(group, count_ - first);
        for (std::uint32_t t = 0; t < terms; ++t) {
            const std::uint32_t i = first + t;
            x[t] = floats(delayLine_[(slot_ + count_ - i) % count_]);
            h[t] = floats(partitions_[count_ - 1 - i]);
        }
        multiplyAccumulate(acc, x.data(), h.data(), terms, values, first != 0);
    }
}

void fftFilter::process()
{
    if (count_ == 0 || partitions_.size() != count_) return;
    fftForward(inputBlock_, delayLine_[slot_]);
    accumulate();
    fftInverse(accumulator_, outputBlock_);
    slot_ = slot_ + 1 == count_ ? 0 : slot_ + 1;
    // The newest block becomes the overlap of the next one.
    inputBlock_.copyTo(partition_, partition_, inputBlock_, 0);
}

void fftFilter::reset()
{
    const complexf zero(0.0f, 0.0f);
    inputBlock_.fill(zero);
    accumulator_.fill(zero);
    outputBlock_.fill(zero);
    for (auto& block : delayLine_) block.fill(zero);
    slot_ = 0;
}

} // namespace vc
