#pragma once
// What the DSP benchmarks share: a repeatable noise input and a counter that
// reports time per processed item (sample, output) rather than per iteration.
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace vc::bench {

inline std::vector<std::complex<float>> noise(std::size_t n)
{
    std::mt19937 gen(1);
    std::normal_distribution<float> d(0.0f, 0.5f);
    std::vector<std::complex<float>> x(n);
    for (auto& v : x) v = {d(gen), d(gen)};
    return x;
}

inline void setTimePer(benchmark::State& state, const char* name, double itemsPerIteration)
{
    state.counters[name] = benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

} // namespace vc::bench
