#pragma once
// The microphone equalisation curve: gain against frequency, as points joined
// by straight lines, sampled by the voice modes into per-bin gains. The owner
// (the Wireless object) replaces the whole curve whenever a point changes;
// readers on other strands sample an immutable snapshot and notice changes by
// the revision count.
#include "dsp/buffer/buff.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vc {

class micEqualiser {
public:
    struct point {
        float frequency = 0; // Hz
        float gain = 1;      // linear
    };
    // Only the first nine points shape the curve.
    static constexpr std::size_t usedPoints = 9;

    // The flat curve the front end starts from: gain 1 at 0, 64, 128, 300, 600,
    // 1200, 2400, 4800 and 24000 Hz.
    static std::vector<point> defaultCurve();

    // Replaces the curve and advances the revision.
    void setPoints(std::vector<point> points);
    int revision() const noexcept { return revision_.load(); }
    std::shared_ptr<const std::vector<point>> points() const;

    // n gains, gain i for i × 24000 / n Hz. The first segment starts at 0 Hz
    // whatever the first point's frequency; past the last point used the last
    // segment goes on. A curve of fewer than two points is flat at 1.
    buff<float> sample(int n) const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<const std::vector<point>> curve_ = std::make_shared<const std::vector<point>>();
    std::atomic<int> revision_{0};
};

} // namespace vc
