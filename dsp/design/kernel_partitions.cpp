/*
 * Cuts a kernel into blocks, pads each to twice its length and transforms it, storing the blocks
 * in reverse order.
 */
#include "dsp/design/kernel_partitions.h"

#include "dsp/fft/fft.h"

#include <algorithm>

namespace vc {

kernelPartitionList makeKernelPartitions(const buff<complexf>& taps, std::uint32_t partition, std::uint32_t count)
{
    kernelPartitionList partitions(count);
    if (partition == 0) return partitions;
    const float scale = 1.0f / float(2 * partition);
    for (std::uint32_t i = 0; i < count; ++i) {
        buff<complexf> block(2 * partition, complexf(0.0f, 0.0f));
        const std::uint64_t first = std::uint64_t{i} * partition;
        // With 700 taps and partitions of 512, block 1 copies 188; a block starting past the end
        // copies none, and the test keeps the subtraction from wrapping.
        const std::uint32_t available =
            first < taps.size() ? static_cast<std::uint32_t>(std::min<std::uint64_t>(partition, taps.size() - first)) : 0;
        for (std::uint32_t k = 0; k < available; ++k) block[k] = taps[static_cast<std::uint32_t>(first) + k] * scale;
        partitions[count - 1 - i] = fft(block);
    }
    return partitions;
}

} // namespace vc
