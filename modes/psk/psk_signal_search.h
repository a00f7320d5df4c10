#pragma once
// Finds PSK signals in the receive audio: the log power spectrum of each
// 512-sample block at 8000 Hz (Blackman-Harris window) is summed over three
// blocks, and every peak of the five-bin sums is a candidate, strongest first.
//
// Not thread-safe: the PSK mode calls it under its lock.
#include <array>
#include <cstdint>
#include <vector>

#include "dsp/buffer/buff.h"

namespace vc::psk {

struct signalCandidate {
    std::int32_t hz;
    double strength;
};

class signalSearch {
public:
    static constexpr int blockSize = 512;

    signalSearch();
    // One block of 512 samples; every third block returns the candidates, else nothing.
    std::vector<signalCandidate> add(const float* block);

private:
    std::array<float, blockSize> window_{};
    std::array<double, blockSize / 2> sum_{};
    buff<float> windowed_;
    buff<complexf> spectrum_;
    int blocks_ = 0;
};

} // namespace vc::psk
