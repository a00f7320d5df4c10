#include "dsp/iq/iq_corrector_tables.h"

#include "dsp/iq/iq_corrector.h"

#include <array>
#include <cmath>

namespace vc {
namespace {

struct sharedTables {
    buff<float> window{iqCorrector::fftSize};
    std::array<float, iqCorrector::fftSize> binWeights{};

    sharedTables()
    {
        const double a0 = 0.35875f, a1 = 0.48829f, a2 = 0.14128f, a3 = 0.01168f;
        for (int i = 0; i < iqCorrector::fftSize; ++i) {
            const double n = i;
            window[std::uint32_t(i)] = float(a0 - a1 * std::cos(6.28318530718 * n / 4095.0) +
                                             a2 * std::cos(12.56637061436 * n / 4095.0) -
                                             a3 * std::cos(18.84955592154 * n / 4095.0));
            const double spread = 2.0 * i / 163.0;
            binWeights[std::size_t(i)] = float(1.0 / std::exp(spread * spread) + 0.00001);
        }
    }
};

// A function-local static, so two first creations on different threads cannot
// both build the tables; never destroyed, since correctors still run on workers
// while exit() tears the static objects down.
const sharedTables& tables()
{
    static const auto& instance = *new sharedTables;
    return instance;
}

} // namespace

const buff<float>& iqCorrectorWindow() { return tables().window; }

const float* iqCorrectorBinWeights() { return tables().binWeights.data(); }

} // namespace vc
