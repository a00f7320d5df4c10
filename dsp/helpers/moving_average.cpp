/*
 * Keeps one running total over a ring of slots, so a push costs the same for any length.
 */
#include "dsp/helpers/moving_average.h"

#include <algorithm>

namespace vc {

movingAverage::movingAverage(std::int32_t n) : values_(std::size_t(std::max(n, 1)), 0.0), capacity_(std::max(n, 1)) {}

movingAverage::movingAverage(std::int32_t n, double first) : movingAverage(n) { push(first); }

double movingAverage::push(double x)
{
    if (count_ < capacity_) {
        ++count_;
        total_ += x;
    } else {
        // position_ is the oldest slot here: with 1, 2, 3 held, pushing 4 gives 6 + 4 - 1 = 9.
        total_ += x - values_[std::size_t(position_)];
    }
    values_[std::size_t(position_)] = x;
    position_ = position_ + 1 == capacity_ ? 0 : position_ + 1;
    return total_ / count_;
}

void movingAverage::reset() noexcept
{
    // Old values may stay: they are subtracted only once count_ is full again, after every slot
    // has been rewritten.
    count_ = 0;
    total_ = 0.0;
}

} // namespace vc
