#include "dsp/filter/fft_filter.h"

#include "dsp/design/band_pass.h"
#include "dsp/design/kernel_cache.h"
#include "dsp/fft/fft.h"
#include "dsp/kernels/kernel_forms.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace vc {

namespace {

std::int32_t asInt(std::uint32_t v)
{
    return v > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? -1 : std::int32_t(v);
}

bool allFinite(const buff<complexf>& taps)
{
    return std::all_of(taps.begin(), taps.end(),
                       [](complexf t) { return std::isfinite(t.real()) && std::isfinite(t.imag()); });
}

} // namespace

fftFilter::fftFilter(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition)
{
    build(vc::partitionCount(size, partition), partition);
    // Refused, the filter keeps its shape without a kernel, which process reports.
    static_cast<void>(setBand(low, high, rate, size, partition));
}

fftFilter::fftFilter(buff<complexf> taps, std::uint32_t partition)
{
    build(vc::partitionCount(taps.size(), partition), partition);
    static_cast<void>(setKernel(taps));
}

fftFilter::fftFilter(fftFilter&& source) noexcept { *this = std::move(source); }

fftFilter& fftFilter::operator=(fftFilter&& source) noexcept
{
    if (this == &source) return *this;
    // The blocks' storage moves along, so the views still point into it; the
    // source is left with nothing a later reset or run could reach.
    partitions_ = std::exchange(source.partitions_, {});
    inputBlock_ = std::move(source.inputBlock_);
    accumulator_ = std::move(source.accumulator_);
    outputBlock_ = std::move(source.outputBlock_);
    delayLine_ = std::exchange(source.delayLine_, {});
    slot_ = std::exchange(source.slot_, 0);
    inputView_ = std::move(source.inputView_);
    outputView_ = std::move(source.outputView_);
    partition_ = std::exchange(source.partition_, 0);
    return *this;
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

bool fftFilter::setBand(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition)
{
    const std::uint32_t count = vc::partitionCount(size, partition);
    if (count == 0 || !isDesignableBand(low, high, rate)) return false;
    // Designed (or found) before the filter is touched, so a design that throws
    // leaves the filter as it was.
    const kernelCacheEntry* entry = findKernelCacheEntry(low, high, rate, asInt(size), asInt(partition));
    kernelPartitionList kernel =
        entry ? entry->partitions : makeKernelPartitions(designBandPass(low, high, rate, size, size), partition, count);
    if (partition != partition_)
        build(count, partition);
    else if (count != partitionCount())
        resizeDelayLine(count);
    partitions_ = std::move(kernel);
    return true;
}

bool fftFilter::setKernel(buff<complexf> taps)
{
    if (partition_ == 0 || taps.empty() || !allFinite(taps)) return false;
    const std::uint32_t needed = std::max(vc::partitionCount(taps.size(), partition_), partitionCount());
    kernelPartitionList kernel = makeKernelPartitions(taps, partition_, needed);
    if (needed > partitionCount()) resizeDelayLine(needed);
    partitions_ = std::move(kernel);
    return true;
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

std::uint32_t fftFilter::process()
{
    if (partitions_.empty()) return 0;
    const std::uint32_t count = partitionCount();
    // setBand and setKernel make exactly one partition per delay-line block.
    assert(partitions_.size() == count);
    fftForward(inputBlock_, delayLine_[slot_]);
    accumulate();
    fftInverse(accumulator_, outputBlock_);
    slot_ = slot_ + 1 == count ? 0 : slot_ + 1;
    // The newest block becomes the overlap of the next one.
    inputBlock_.copyTo(partition_, partition_, inputBlock_, 0);
    return partition_;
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
