#pragma once
// Running mean of the last n values (sample-rate and clock-ratio tracking). The
// values are held in a vector of its own, so a copy averages independently of the
// original from then on.
#include <cstdint>
#include <vector>

namespace vc {

class movingAverage {
public:
    // n slots (at least one), empty.
    explicit movingAverage(std::int32_t n);
    // n slots holding `first` once.
    movingAverage(std::int32_t n, double first);

    // Adds x, replacing the oldest value once full; returns the new mean.
    double push(double x);
    bool isFull() const noexcept { return count_ >= capacity_; }
    // Forgets the values; the next push goes to the slot after the last one used.
    void reset() noexcept;
    // Mean of the values held, 0 when empty.
    double mean() const noexcept { return count_ == 0 ? 0.0 : total_ / count_; }

private:
    std::vector<double> values_;
    std::int32_t capacity_;
    std::int32_t position_ = 0;
    std::int32_t count_ = 0;
    double total_ = 0.0;
};

} // namespace vc
