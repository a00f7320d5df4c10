#include "dsp/filter/fft_filter.h"

#include "dsp/design/band_pass.h"
#include "dsp/design/kernel_cache.h"
#include "dsp/fft/fft.h"
#include "dsp/kernels/kernel_forms.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vc {

namespace {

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
    slot_ = 0;
    const std::uint32_t points = 2 * partition_;
    inputBlock_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    accumulator_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    outputBlock_ = buff<complexf>(points, complexf(0.0f, 0.0f));
    delayLine_.assign(partition == 0 ? 0 : count, buff<complexf>());
    for (auto& block : delayLine_) block = buff<complexf>(points, complexf(0.0f, 0.0f));
    partitions_.clear();
    inputView_ = inputBlock_.slice(partition_, partition_);
    outputView_ = outputBlock_.slice(partition_, partition_);
}

void fftFilter::resizeDelayLine(std::uint32_t count)
{
    // The most recent spectra move to the end of the new line with the slot back at
    // 0, which is where process() looks for them.
    const std::uint32_t old = partitionCount();
    kernelPartitionList line(count);
    const std::uint32_t kept = std::min(count, old);
    for (std::uint32_t m = 1; m <= kept; ++m) line[count - m] = delayLine_[(slot_ + old - m) % old];
    for (std::uint32_t m = kept; m < count; ++m)
        line[count - 1 - m] = buff<complexf>(2 * partition_, complexf(0.0f, 0.0f));
    delayLine_ = std::move(line);
    slot_ = 0;
}

void fftFilter::setBand(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition)
{
    const std::uint32_t count = vc::partitionCount(size, partition);
    if (partition != partition_)
        build(count, partition);
    else if (count != partitionCount())
        resizeDelayLine(count);
    if (partitionCount() == 0) {
        partitions_.clear();
        return;
    }
    if (const kernelCacheEntry* entry = findKernelCacheEntry(low, high, rate, asInt(size), asInt(partition)))
        partitions_ = entry->partitions;
    else
        partitions_ = makeKernelPartitions(designBandPass(low, high, rate, size, size), partition_, partitionCount());
}

void fftFilter::setKernel(buff<complexf> taps)
{
    if (partition_ == 0) return;
    const std::uint32_t needed = vc::partitionCount(taps.size(), partition_);
    if (needed > partitionCount()) resizeDelayLine(needed);
    partitions_ = makeKernelPartitions(taps, partition_, partitionCount());
}

void fftFilter::accumulate()
{
    // Partition 0 (element N - 1) meets the newest spectrum, partition i the one i
    // blocks older. Rather than one multiply-accumulate pass per partition, the
    // kernel sums the partitions of a bin in registers, a group of them a pass, so
    // the accumulator is stored once a group instead of once a partition.
    constexpr std::size_t group = 8;
    std::array<const complexf*, group> x{};
    std::array<const complexf*, group> h{};
    const kernelTable& kernels = activeKernels();
    const std::uint32_t count = partitionCount();
    for (std::uint32_t first = 0; first < count; first += group) {
        const std::uint32_t terms = std::min<std::uint32_t>(group, count - first);
        for (std::uint32_t t = 0; t < terms; ++t) {
            const std::uint32_t i = first + t;
            x[t] = delayLine_[(slot_ + count - i) % count].data();
            h[t] = partitions_[count - 1 - i].data();
        }
        kernels.sumOfProducts(accumulator_.data(), x.data(), h.data(), terms, accumulator_.size(), first != 0);
    }
}

void fftFilter::process()
{
    const std::uint32_t count = partitionCount();
    if (count == 0 || partitions_.size() != count) return;
    fftForward(inputBlock_, delayLine_[slot_]);
    accumulate();
    fftInverse(accumulator_, outputBlock_);
    slot_ = slot_ + 1 == count ? 0 : slot_ + 1;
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
