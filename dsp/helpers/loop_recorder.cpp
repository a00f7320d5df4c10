/*
 * Copies blocks into a fixed ring, then loops over them; position_ is the write offset until
 * finish() rewinds it to become the read offset.
 */
#include "dsp/helpers/loop_recorder.h"

#include <algorithm>

namespace vc {

loopRecorder::loopRecorder(std::uint32_t capacity) : ring_(capacity, 0.0f) {}

bool loopRecorder::wantsLive(std::uint32_t m)
{
    if (filled_ || ring_.empty()) return false;
    if (m <= ring_.size() - position_) return true;
    finish();
    return false;
}

void loopRecorder::record(const buff<float>& live)
{
    const std::uint32_t m = live.size();
    if (filled_ || m > ring_.size() - position_) return;
    live.copyTo(0, m, ring_, position_);
    position_ += m;
    // With capacity 1200 and blocks of 400, the second leaves 400 free, so the loop closes at 800.
    if (ring_.size() - position_ <= m) finish();
}

void loopRecorder::finish()
{
    filled_ = true;
    length_ = position_;
    position_ = 0;
}

void loopRecorder::play(buff<float> out)
{
    // A first block larger than the ring leaves length_ 0, and the loop below would then never
    // advance.
    if (!filled_ || length_ == 0) {
        out.fill(0.0f);
        return;
    }
    for (std::uint32_t done = 0; done < out.size();) {
        const std::uint32_t take = std::min(out.size() - done, length_ - position_);
        ring_.copyTo(position_, take, out, done);
        done += take;
        position_ += take;
        if (position_ == length_) position_ = 0;
    }
}

} // namespace vc
