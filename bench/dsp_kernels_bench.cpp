// Every buffer kernel in every form this processor has, in time per element
// ("per_element": a complex value, or a float for the float kernels), on the
// lengths the engine gives them: 1024 bins for the filter's products (512-sample
// partitions, three of them for 1536 taps), 512 samples for the clipper, 4096
// for the spectrum's levels and logarithms.
#include "dsp/kernels/kernel_forms.h"

#include <benchmark/benchmark.h>

#include "bench/support/bench_forms.h"
#include "bench/support/bench_signals.h"

#include <functional>
#include <vector>

namespace {

using vc::kernelForm;
using vc::kernelTable;
using cf = std::complex<float>;

// Operands of n complex values (and n floats), noise of a level at which the
// clipper meets both of its branches, and `terms` pairs of spectra for the sums
// of products.
struct operands {
    operands(std::size_t n, std::size_t terms) : a(vc::bench::noise(n)), out(n), w(n), levels(n)
    {
        const std::vector<cf> more = vc::bench::noise(2 * n);
        b.assign(more.begin() + std::ptrdiff_t(n), more.end());
        for (std::size_t i = 0; i < n; ++i) {
            w[i] = 0.5f + 0.25f * float(i % 7);
            levels[i] = std::norm(a[i]) + 1e-3f;
        }
        spectra.assign(2 * terms, more);
        for (std::size_t t = 0; t < terms; ++t) {
            x.push_back(spectra[2 * t].data());
            h.push_back(spectra[2 * t + 1].data());
        }
    }
    std::vector<cf> a, b, out;
    std::vector<float> w, levels;
    std::vector<std::vector<cf>> spectra;
    std::vector<const cf*> x, h;
};

float* floats(std::vector<cf>& v) { return reinterpret_cast<float*>(v.data()); }

using kernelRun = std::function<void(const kernelTable&, operands&)>;

void registerKernel(const std::string& name, std::size_t n, double elements, kernelRun run, std::size_t terms = 0)
{
    for (kernelForm form : vc::bench::everyKernelForm) {
        if (!vc::kernelFormAvailable(form)) continue;
        benchmark::RegisterBenchmark((name + "/" + vc::kernelFormName(form)).c_str(),
                                     [=](benchmark::State& state) {
                                         const kernelTable& k = vc::kernelsOf(form);
                                         operands o(n, terms);
                                         for (auto _ : state) {
                                             run(k, o);
                                             benchmark::ClobberMemory();
                                         }
                                         vc::bench::setTimePer(state, "per_element", elements);
                                     });
    }
}

// The filter's case: three partitions of 1024 bins, and the eight of a 4096-tap
// kernel, each term with spectra of its own as in the filter.
void registerSumOfProducts(std::size_t terms)
{
    constexpr std::size_t bins = 1024;
    registerKernel("SumOfProducts/" + std::to_string(terms) + "x1024", bins, double(bins),
                   [terms](const kernelTable& k, operands& o) {
                       k.sumOfProducts(o.out.data(), o.x.data(), o.h.data(), terms, bins, false);
                   }, terms);
}

const bool registered = [] {
    registerSumOfProducts(3);
    registerSumOfProducts(8);
    registerKernel("ComplexMultiply/1024", 1024, 1024, [](const kernelTable& k, operands& o) {
        k.complexMultiply(o.a.data(), o.b.data(), o.out.data(), 1024);
    });
    registerKernel("ComplexMultiplyAccumulate/1024", 1024, 1024, [](const kernelTable& k, operands& o) {
        k.complexMultiplyAccumulate(o.a.data(), o.b.data(), o.out.data(), 1024);
    });
    registerKernel("ComplexScale/1024", 1024, 1024, [](const kernelTable& k, operands& o) {
        k.complexScale(o.a.data(), cf(0.6f, -0.8f), o.out.data(), 1024);
    });
    registerKernel("Add/2048floats", 1024, 2048,
                   [](const kernelTable& k, operands& o) { k.add(floats(o.a), floats(o.b), floats(o.out), 2048); });
    registerKernel("Multiply/8192floats", 4096, 8192,
                   [](const kernelTable& k, operands& o) { k.multiply(floats(o.a), floats(o.b), floats(o.out), 8192); });
    registerKernel("Scale/2048floats", 1024, 2048,
                   [](const kernelTable& k, operands& o) { k.scale(floats(o.a), 0.25f, floats(o.out), 2048); });
    registerKernel("ApplyWindow/4096", 4096, 4096,
                   [](const kernelTable& k, operands& o) { k.applyWindow(o.a.data(), o.w.data(), o.out.data(), 4096); });
    registerKernel("Conjugate/1024", 1024, 1024,
                   [](const kernelTable& k, operands& o) { k.conjugate(o.a.data(), o.out.data(), 1024); });
    registerKernel("PeakPower/4096", 4096, 4096,
                   [](const kernelTable& k, operands& o) { benchmark::DoNotOptimize(k.peakPower(o.a.data(), 4096)); });
    registerKernel("Clip/512", 512, 512, [](const kernelTable& k, operands& o) {
        benchmark::DoNotOptimize(k.clip(o.a.data(), o.out.data(), 512));
    });
    registerKernel("PowerScaled/4096", 4096, 4096, [](const kernelTable& k, operands& o) {
        k.powerScaled(o.a.data(), 0.125f, o.levels.data(), 4096);
    });
    registerKernel("PowerLog10/4096", 4096, 4096,
                   [](const kernelTable& k, operands& o) { k.powerLog10(o.a.data(), o.w.data(), 4096); });
    registerKernel("Log10/4096", 4096, 4096,
                   [](const kernelTable& k, operands& o) { k.log10(o.levels.data(), o.w.data(), 4096); });
    return true;
}();

} // namespace
