#pragma once
// Frequency-domain partitions of a fast-convolution kernel, shared by the kernel
// cache and fftFilter so that a cached kernel and one made on the spot are the same.
#include "dsp/buffer/buff.h"

#include <cstdint>
#include <vector>

namespace vc {

using kernelPartitionList = std::vector<buff<complexf>>;

// ceil(size / P) partitions hold `size` taps; none when either is zero.
constexpr std::uint32_t partitionCount(std::uint32_t size, std::uint32_t partition) noexcept
{
    return partition == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{size} + partition - 1) / partition);
}

// `count` partitions of 2P points: element count - 1 - i is the FFT of taps
// i*P ... i*P + P - 1 (fewer, zero-padded, where the taps end) followed by P
// zeros. The taps are scaled by 1/(2P) first, because the inverse FFT is unscaled.
kernelPartitionList makeKernelPartitions(const buff<complexf>& taps, std::uint32_t partition, std::uint32_t count);

} // namespace vc
