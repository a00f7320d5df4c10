// The noise reducer per 512-sample frame (48 kHz, so 10.7 ms of audio), whole and
// by part, beside speexdsp's preprocessor denoising the same frames. Each
// reducer's segmental SNR gain on a held-out clip (hts1a in white noise at 5 dB)
// is reported as a counter.
#include "dsp/noise/noise_features.h"
#include "dsp/noise/noise_reducer.h"

#include <speex/speex_preprocess.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace vc
{
namespace
{

// The fixed seed gives every benchmark that calls this the same samples on each run. Values are on
// the 16-bit scale: noise of deviation 1500 plus a tone whose slow envelope swings its amplitude
// between 0 and 18000.
std::vector<float> noisySignal(std::size_t frames)
{
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 1500.0f);
    std::vector<float> x(frames * noiseFrameSize);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = normal(random) + 9000.0f * std::sin(0.03f * i) * (1.0f + std::sin(0.0004f * i));
    return x;
}

std::vector<float> readClip(const std::string &name)
{
    // A file that can't be opened yields no bytes and so an empty vector, which clip() takes as a
    // missing clip.
    std::ifstream in(std::string(VC_NOISE_CLIPS_DIR) + "/" + name + ".f32", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops a trailing partial float: 10 bytes give 2 values, and only 8 bytes are
    // copied.
    std::vector<float> x(bytes.size() / sizeof(float));
    std::memcpy(x.data(), bytes.data(), x.size() * sizeof(float));
    return x;
}

// Mean segmental SNR (speech frames within 40 dB of the loudest, -10 ... 35 dB)
// of x against ref, x read `lag` samples late.
double segmentalSnr(const std::vector<float> &x, const std::vector<float> &ref, std::size_t lag)
{
    // The lag must not exceed x.size(), since the subtraction is unsigned. Only whole frames that
    // both signals can fill are counted.
    const std::size_t frames = (std::min(x.size() - lag, ref.size())) / noiseFrameSize;
    std::vector<double> e(frames);
    double loudest = 0.0;
    // The loudest frame must be known before any frame can be left out, so the energies take a
    // pass of their own.
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t i = f * noiseFrameSize; i < (f + 1) * noiseFrameSize; ++i) e[f] += double(ref[i]) * ref[i];
        loudest = std::max(loudest, e[f]);
    }
    double sum = 0.0;
    int count = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        // Energies are compared, not amplitudes, so 40 dB is a factor of 1e-4.
        if (e[f] < loudest * 1e-4) continue;
        double error = 0.0;
        for (std::size_t i = f * noiseFrameSize; i < (f + 1) * noiseFrameSize; ++i)
            error += (double(x[i + lag]) - ref[i]) * (double(x[i + lag]) - ref[i]);
        // The small term keeps an error of zero from dividing by zero; such a frame then ends at
        // the 35 dB limit. An error of a tenth of the frame's energy scores 10 dB.
        sum += std::clamp(10 * std::log10(e[f] / (error + 1e-9)), -10.0, 35.0);
        ++count;
    }
    return count ? sum / count : 0.0;
}

// The lag in 0 ... 1024 at which x matches ref best (speex's own delay).
std::size_t bestLag(const std::vector<float> &x, const std::vector<float> &ref)
{
    std::size_t best = 0;
    // Starting this low lets lag 0 be taken even when its correlation is negative. The strict
    // comparison below keeps the smallest lag among equals.
    double bestSum = -1e300;
    for (std::size_t lag = 0; lag <= 1024; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + lag < x.size() && i < ref.size(); ++i) sum += double(x[i + lag]) * ref[i];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

struct heldOutClip {
    std::vector<float> clean; // high-passed as the reducer does, so both are judged on the same band
    std::vector<float> noisy;
    bool ok = false;
};

// The clip is read and mixed once, on the first call, and shared read-only afterwards. Callers
// must check ok, which stays false when either file is missing or empty.
const heldOutClip &clip()
{
    static const heldOutClip c = [] {
        heldOutClip h;
        const std::vector<float> speech = readClip("speech_hts1a");
        const std::vector<float> noise = readClip("noise_white");
        if (speech.empty() || noise.empty()) return h;
        double power = 0.0;
        for (float v : speech) power += double(v) * v;
        // 5 dB is a power ratio of 10^0.5, about 3.16. Speech of mean power 1,000,000 gives a
        // scale of about 562, which meets the 5 dB for a noise clip of unit mean power.
        const double scale = std::sqrt(power / speech.size() / std::pow(10.0, 0.5));
        h.noisy.resize(speech.size());
        // Noise shorter than the speech is repeated from its start. The mix is made from the
        // speech before filtering, so the reducers get unfiltered input.
        for (std::size_t i = 0; i < speech.size(); ++i) h.noisy[i] = speech[i] + float(scale * noise[i % noise.size()]);
        h.clean = speech;
        std::array<float, 2> state{};
        noiseHighPass(state, h.clean.data(), static_cast<int>(h.clean.size()));
        h.ok = true;
        return h;
    }();
    return c;
}

// The gain is the segmental SNR of a reducer's output less that of the untreated mix, both against
// the same clean reference. Without the clips the counter is left out and the timing still stands.
void reportGain(benchmark::State &state, const std::vector<float> &out)
{
    const heldOutClip &c = clip();
    if (!c.ok) return;
    // The high-pass works in place, so it needs a copy of the shared clip. Filtering the mix as
    // the reference was filtered keeps the removed low band from counting as noise in the starting
    // figure.
    std::vector<float> unreducedHp = c.noisy;
    std::array<float, 2> hp{};
    noiseHighPass(hp, unreducedHp.data(), static_cast<int>(unreducedHp.size()));
    const double before = segmentalSnr(unreducedHp, c.clean, 0);
    // The output is aligned first, or a reducer's delay would be scored as error.
    const double after = segmentalSnr(out, c.clean, bestLag(out, c.clean));
    state.counters["snr_gain_db"] = after - before;
}

void BM_NoiseReducerFrame(benchmark::State &state)
{
    const std::vector<float> in = noisySignal(64);
    std::vector<float> out(noiseFrameSize);
    noiseReducer *r = noiseReducerCreate(nullptr);
    std::size_t f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(noiseReducerProcessFrame(r, out.data(), in.data() + f * noiseFrameSize, 100.0f));
        // The 64 frames, 32768 samples, are made before timing and replayed in a ring.
        f = (f + 1) % 64;
    }
    noiseReducerDestroy(r);
    state.SetItemsProcessed(state.iterations());

    const heldOutClip &c = clip();
    if (c.ok) {
        // Scoring runs after the timed loop and on a new reducer, so neither the time nor the
        // synthetic signal's history affects the other.
        noiseReducer *scored = noiseReducerCreate(nullptr);
        std::vector<float> reduced(c.noisy.size());
        // A tail shorter than a frame is not processed and stays zero in the output.
        for (std::size_t at = 0; at + noiseFrameSize <= c.noisy.size(); at += noiseFrameSize)
            noiseReducerProcessFrame(scored, reduced.data() + at, c.noisy.data() + at, 100.0f);
        noiseReducerDestroy(scored);
        reportGain(state, reduced);
    }
}
BENCHMARK(BM_NoiseReducerFrame)->Unit(benchmark::kMicrosecond);

void BM_NoiseReducerPitch(benchmark::State &state)
{
    const std::vector<float> history = noisySignal(4);
    for (auto _ : state) benchmark::DoNotOptimize(noiseReducerPitch(history.data(), 300, 0.5f));
}
BENCHMARK(BM_NoiseReducerPitch)->Unit(benchmark::kMicrosecond);

void BM_NoiseReducerNetwork(benchmark::State &state)
{
    noiseReducerNetworkState net;
    net.model = &noiseReducerBuiltInModel;
    // The state sizes are written by hand, not derived from the model, so a built-in model of
    // other dimensions needs them changed here.
    net.voiceState.assign(24, 0.0f);
    net.noiseState.assign(48, 0.0f);
    net.gainState.assign(96, 0.0f);
    std::mt19937 random(2);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    float features[42];
    // The features are drawn once from a fixed seed, so each iteration is given the same input.
    for (float &v : features) v = normal(random);
    float gains[22];
    for (auto _ : state) {
        benchmark::DoNotOptimize(runNetwork(net, gains, features));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoiseReducerNetwork)->Unit(benchmark::kMicrosecond);

// The three 1024-point transforms of a frame: two forward, one inverse.
void BM_NoiseReducerTransforms(benchmark::State &state)
{
    // Two frames of 512 samples make up one 1024-point block. The inverse is handed that same
    // block as its destination, so the next iteration starts from its result.
    std::vector<float> block = noisySignal(2);
    noiseSpectrum spectrum;
    for (auto _ : state) {
        fftForward(block.data(), spectrum);
        fftForward(block.data(), spectrum);
        fftInverse(spectrum, block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NoiseReducerTransforms)->Unit(benchmark::kMicrosecond);

// The caller owns the returned state and must destroy it.
SpeexPreprocessState *makeSpeex()
{
    SpeexPreprocessState *s = speex_preprocess_state_init(noiseFrameSize, 48000);
    int on = 1;
    speex_preprocess_ctl(s, SPEEX_PREPROCESS_SET_DENOISE, &on);
    return s;
}

// speexdsp works in place on 16-bit samples, so each frame is converted both ways; the benchmark's
// time includes these conversions.
void speexRun(SpeexPreprocessState *s, const float *in, float *out)
{
    spx_int16_t frame[noiseFrameSize];
    // Rounded values are limited before the narrowing cast: 40000 becomes 32767 and does not wrap
    // to a negative sample.
    for (int i = 0; i < noiseFrameSize; ++i)
        frame[i] = static_cast<spx_int16_t>(std::clamp(std::lround(in[i]), -32768L, 32767L));
    speex_preprocess_run(s, frame);
    for (int i = 0; i < noiseFrameSize; ++i) out[i] = frame[i];
}

void BM_SpeexPreprocessFrame(benchmark::State &state)
{
    // The same synthetic frames as for our reducer, so the two times compare directly.
    const std::vector<float> in = noisySignal(64);
    std::vector<float> out(noiseFrameSize);
    SpeexPreprocessState *s = makeSpeex();
    std::size_t f = 0;
    for (auto _ : state) {
        speexRun(s, in.data() + f * noiseFrameSize, out.data());
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % 64;
    }
    speex_preprocess_state_destroy(s);
    state.SetItemsProcessed(state.iterations());

    const heldOutClip &c = clip();
    if (c.ok) {
        // As with our reducer, a new state takes the clip from its first frame, untouched by the
        // timed loop.
        SpeexPreprocessState *scored = makeSpeex();
        std::vector<float> reduced(c.noisy.size());
        for (std::size_t at = 0; at + noiseFrameSize <= c.noisy.size(); at += noiseFrameSize)
            speexRun(scored, c.noisy.data() + at, reduced.data() + at);
        speex_preprocess_state_destroy(scored);
        reportGain(state, reduced);
    }
}
BENCHMARK(BM_SpeexPreprocessFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vc
