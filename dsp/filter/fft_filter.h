#pragma once
// Uniformly partitioned overlap-save FIR filter for complex samples: the filter of
// the receive and transmit chains and of the modes.
//
// Per block: write P samples into inputView(), call process(), read P filtered
// samples from outputView(); both views stay valid for the filter's life (until it
// is assigned over or reshaped; a view held across a move of the filter still
// points into the moved blocks). A kernel of N*P taps costs one 2P-point forward
// and one inverse FFT per block plus N multiply-accumulates per bin, and the output
// has no block delay beyond the kernel's own.
//
// setBand and setKernel swap only the kernel: the delay line keeps its input
// spectra, so the filter switches kernels between two blocks without a gap. Band
// edges reach them from the front end, so a band or taps that make no kernel are
// refused with a status and the filter keeps what it had.
//
// The filter owns its blocks and delay line and is move-only: a copy would either
// share them, so that resetting or running the copy corrupts the original, or cost
// a deep copy that nothing needs (owners build a filter and move it over their
// member). The kernel partitions are never written once made, so they are shared,
// with the kernel cache among others.
#include "dsp/buffer/buff.h"
#include "dsp/design/kernel_partitions.h"

#include <cstdint>
#include <vector>

namespace vc {

class fftFilter {
public:
    // Empty: no kernel, no blocks, P = 0; process() filters nothing. Only assigned over.
    fftFilter() = default;

    // A band-pass over [low, high] Hz of `size` taps at `rate`, in partitions of P
    // (N = ceil(size / P)); the kernel comes from the kernel cache when it holds
    // exactly these five values. A band that setBand refuses leaves the filter
    // shaped but without a kernel.
    fftFilter(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition);

    // The given taps in partitions of P (N = ceil(taps / P), the last one
    // zero-padded); taps that setKernel refuses leave the filter without a kernel.
    fftFilter(buff<complexf> taps, std::uint32_t partition);

    fftFilter(const fftFilter&) = delete;
    fftFilter& operator=(const fftFilter&) = delete;
    // The moved-from filter is left empty, as if default-constructed.
    fftFilter(fftFilter&& source) noexcept;
    fftFilter& operator=(fftFilter&& source) noexcept;
    ~fftFilter() = default;

    // Replaces the kernel by the band [low, high]. When size or P describe another
    // shape than the filter's, the filter is reshaped first: a new P starts from
    // silence, a new N keeps the most recent input spectra. Returns false and
    // changes nothing for a band that isDesignableBand refuses at `rate`, or for a
    // shape without taps or without a partition length.
    [[nodiscard]] bool setBand(float low, float high, std::int32_t rate, std::uint32_t size, std::uint32_t partition);

    // Replaces the kernel by the given taps; taps beyond N*P add partitions (keeping
    // the delay line), fewer leave the last partitions zero. Returns false and
    // changes nothing while P = 0, for no taps, or when a tap is NaN or infinite
    // (it would poison every later block).
    [[nodiscard]] bool setKernel(buff<complexf> taps);

    // Filters one block: the P samples in inputView() to the P samples in
    // outputView(). Returns P, or 0 for a filter without a kernel, whose output view
    // is left as it was.
    std::uint32_t process();

    // Silence: input, accumulator, output and every delay-line block zero, slot 0.
    void reset();

    const buff<complexf>& inputView() const noexcept { return inputView_; }
    const buff<complexf>& outputView() const noexcept { return outputView_; }
    std::uint32_t partitionSize() const noexcept { return partition_; }
    std::uint32_t partitionCount() const noexcept { return static_cast<std::uint32_t>(delayLine_.size()); }
    // Kernel partitions in the frequency domain, element N - 1 - i = partition i;
    // empty while the filter has no kernel.
    const kernelPartitionList& partitions() const noexcept { return partitions_; }

private:
    void build(std::uint32_t count, std::uint32_t partition);
    void resizeDelayLine(std::uint32_t count);
    void accumulate();

    kernelPartitionList partitions_;
    buff<complexf> inputBlock_;
    buff<complexf> accumulator_;
    buff<complexf> outputBlock_;
    // One input spectrum per kernel partition, so its length is N.
    kernelPartitionList delayLine_;
    std::uint32_t slot_ = 0;
    buff<complexf> inputView_;
    buff<complexf> outputView_;
    std::uint32_t partition_ = 0;
};

} // namespace vc
