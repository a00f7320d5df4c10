#pragma once
// Reads a mono ring at a fractional position with linear interpolation, the
// position being the reader's own (a microphone stream puts it a fixed distance
// behind the device's writer whenever it falls out of step).
#include <cstdint>

namespace vc {

class ringReader {
public:
    // Fills out[0 .. n-1] from a ring of `length` samples, stepping 1/ratio ring
    // samples per output sample from the current position.
    void read(const float* ring, std::uint32_t length, float* out, std::uint32_t n, double ratio) noexcept;

    double position() const noexcept { return position_; }
    void setPosition(double position) noexcept { position_ = position; }

private:
    double position_ = 0.0;
};

} // namespace vc
