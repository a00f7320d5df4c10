// Training rows for the noise reducer's model, computed by the engine's own
// feature step so that the network learns from exactly what it will see.
//
//   noise_features CLEAN NOISY OUT [HALVES [PITCH]]
//
// CLEAN and NOISY are raw float32 mono files at 48 kHz and the reducer's scale
// (full scale about +-32000), NOISY = CLEAN + noise, of equal length. For every
// whole 512-sample frame OUT gets 65 float32 values: the 42 features of NOISY,
// 22 target band gains sqrt(Es / Ex) clamped to 1 (-1 where both energies are
// too small to matter or the frame is silent) and the voice target (1 speech,
// 0 none, -1 in between: no opinion). HALVES, if named, gets 88 float32 values a
// frame: the band energies of the clean speech in the window's earlier half, in
// its later half, then the same two of the noise (NOISY - CLEAN). The overlap-add
// hands each half to a different output frame, so a trainer can weigh a gain by
// what it does to both. PITCH, if named, gets 198 float32 values a frame for the
// pitch filter, which adds the window T samples earlier (T the frame's pitch
// period), scaled by r sqrt(Ex / Ep), to the window: the 22 normalised band
// correlations Exp of NOISY, then for the earlier half and the later half in turn
// the delayed speech's band energies and the noise's, each times Ex / Ep, and the
// band correlations of speech with delayed speech and of noise with delayed
// noise, each times sqrt(Ex / Ep). With these a trainer can tell what a gain does
// once the pitch filter has acted on it.
#include "dsp/noise/noise_features.h"
#include "dsp/noise/noise_reducer_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

namespace
{

std::vector<float> readSamples(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char *>(samples.data()));
    return samples;
}

// Clean-frame energies (sum of squares over 512 samples at the reducer's scale)
// that separate speech from pauses: above voiceEnergy the frame is speech, below
// pauseEnergy it is not.
constexpr float voiceEnergy = 1e8f;
constexpr float pauseEnergy = 1e7f;
// Bands where both clean and noisy energies are below this carry no target.
constexpr float negligibleEnergy = 5e-2f;

// One part of the mixture (speech or noise) as the pitch filter sees it: its
// high-passed history, so that the window ending with the current frame and the
// one a pitch period earlier can be measured half by half.
class componentHistory
{
public:
    // Advances by one frame (512 samples).
    void push(const float *frame)
    {
        std::copy(history_.begin() + vc::noiseFrameSize, history_.end(), history_.begin());
        float *newest = history_.data() + history_.size() - vc::noiseFrameSize;
        std::copy_n(frame, vc::noiseFrameSize, newest);
        vc::noiseHighPass(highPass_, newest, vc::noiseFrameSize);
    }
    // The windowed block ending `delay` samples before the newest, with the
    // other half than `half` (0 earlier, 1 later) zeroed, transformed.
    void halfSpectrum(int delay, int half, vc::noiseSpectrum &spectrum) const
    {
        std::array<float, vc::noiseWindowSize> block;
        std::copy_n(history_.begin() + (vc::pitchHistorySize - vc::noiseWindowSize - delay), vc::noiseWindowSize,
                    block.begin());
        vc::applyNoiseWindow(block.data());
        const auto zeroed = block.begin() + (half == 0 ? vc::noiseFrameSize : 0);
        std::fill_n(zeroed, vc::noiseFrameSize, 0.0f);
        vc::fftForward(block.data(), spectrum);
    }

private:
    std::array<float, 2> highPass_{};
    std::array<float, vc::pitchHistorySize> history_{};
};

// The PITCH row of one frame (see the top of the file).
void pitchTerms(const vc::noiseFrameAnalysis &analysis, int period, const componentHistory &speech,
                const componentHistory &noise, std::vector<float> &row)
{
    constexpr std::size_t bands = vc::noiseBands;
    std::copy(analysis.Exp.begin(), analysis.Exp.end(), row.begin());
    for (int half = 0; half < 2; ++half) {
        vc::noiseSpectrum s, sp, n, np;
        speech.halfSpectrum(0, half, s);
        speech.halfSpectrum(period, half, sp);
        noise.halfSpectrum(0, half, n);
        noise.halfSpectrum(period, half, np);
        vc::noiseBandValues speechDelayed, noiseDelayed, speechCorrelation, noiseCorrelation;
        vc::noiseBandEnergy(sp, speechDelayed);
        vc::noiseBandEnergy(np, noiseDelayed);
        vc::noiseBandCorrelation(s, sp, speechCorrelation);
        vc::noiseBandCorrelation(n, np, noiseCorrelation);
        float *out = row.data() + bands * (1 + 4 * static_cast<std::size_t>(half));
        for (std::size_t b = 0; b < bands; ++b) {
            // As the reducer scales the delayed window: sqrt(Ex / (1e-8 + Ep)).
            const float ratio = analysis.Ex[b] / (1e-8f + analysis.Ep[b]);
            out[b] = ratio * speechDelayed[b];
            out[bands + b] = ratio * noiseDelayed[b];
            out[2 * bands + b] = std::sqrt(ratio) * speechCorrelation[b];
            out[3 * bands + b] = std::sqrt(ratio) * noiseCorrelation[b];
        }
    }
}

// A file of float32 rows that says why it failed.
class rowWriter
{
public:
    explicit rowWriter(const char *path) : path_(path) {}
    rowWriter(const rowWriter &) = delete;
    rowWriter &operator=(const rowWriter &) = delete;
    ~rowWriter()
    {
        if (file_) std::fclose(file_);
    }
    bool open()
    {
        file_ = std::fopen(path_, "wb");
        if (!file_) std::fprintf(stderr, "cannot write %s\n", path_);
        return file_ != nullptr;
    }
    bool write(const std::vector<float> &row)
    {
        if (std::fwrite(row.data(), sizeof(float), row.size(), file_) == row.size()) return true;
        std::fprintf(stderr, "cannot write %s\n", path_);
        return false;
    }
    bool close()
    {
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) std::fprintf(stderr, "cannot write %s\n", path_);
        return ok;
    }

private:
    const char *path_;
    std::FILE *file_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s CLEAN NOISY OUT [HALVES [PITCH]]\n", argv[0]);
        return 2;
    }
    const std::vector<float> clean = readSamples(argv[1]);
    const std::vector<float> noisy = readSamples(argv[2]);
    if (clean.size() != noisy.size()) {
        std::fprintf(stderr, "%s and %s differ in length\n", argv[1], argv[2]);
        return 1;
    }
    std::vector<float> noise(clean.size());
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = noisy[i] - clean[i];
    rowWriter out(argv[3]);
    std::optional<rowWriter> halves;
    std::optional<rowWriter> pitch;
    if (argc >= 5) halves.emplace(argv[4]);
    if (argc == 6) pitch.emplace(argv[5]);
    if (!out.open() || (halves && !halves->open()) || (pitch && !pitch->open())) return 1;

    vc::noiseReducer state;
    state.network.model = nullptr; // the feature step never runs the network
    vc::noiseBandAnalyzer cleanAnalysis;
    vc::noiseBandAnalyzer noiseAnalysis;
    vc::noiseFrameAnalysis analysis;
    const std::size_t frames = clean.size() / vc::noiseFrameSize;
    std::vector<float> row(vc::noiseFeatureCount + vc::noiseBands + 1);
    std::vector<float> halfRow(4 * vc::noiseBands);
    std::vector<float> pitchRow(9 * vc::noiseBands);
    componentHistory speechHistory;
    componentHistory noiseHistory;
    for (std::size_t f = 0; f < frames; ++f) {
        const float *c = clean.data() + f * vc::noiseFrameSize;
        vc::noiseReducerFeatures(state, noisy.data() + f * vc::noiseFrameSize, analysis);
        vc::noiseBandValues speech;
        std::array<vc::noiseBandValues, 4> parts;
        cleanAnalysis.analyse(c, speech, parts[0], parts[1]);
        if (halves) {
            vc::noiseBandValues noiseWhole;
            noiseAnalysis.analyse(noise.data() + f * vc::noiseFrameSize, noiseWhole, parts[2], parts[3]);
            for (std::size_t p = 0; p < parts.size(); ++p)
                std::copy(parts[p].begin(), parts[p].end(), halfRow.begin() + static_cast<std::ptrdiff_t>(p) * vc::noiseBands);
        }
        if (pitch) {
            speechHistory.push(c);
            noiseHistory.push(noise.data() + f * vc::noiseFrameSize);
            pitchTerms(analysis, state.previousPitchPeriod, speechHistory, noiseHistory, pitchRow);
        }

        std::copy(analysis.features.begin(), analysis.features.end(), row.begin());
        for (int b = 0; b < vc::noiseBands; ++b) {
            const auto i = static_cast<std::size_t>(b);
            float g = std::min(1.0f, std::sqrt((speech[i] + 1e-3f) / (analysis.Ex[i] + 1e-3f)));
            if (analysis.silent || (speech[i] < negligibleEnergy && analysis.Ex[i] < negligibleEnergy)) g = -1.0f;
            row[vc::noiseFeatureCount + i] = g;
        }
        float energy = 0.0f;
        for (int i = 0; i < vc::noiseFrameSize; ++i) energy += c[i] * c[i];
        row.back() = energy > voiceEnergy ? 1.0f : energy < pauseEnergy ? 0.0f : -1.0f;
        if (!out.write(row) || (halves && !halves->write(halfRow)) || (pitch && !pitch->write(pitchRow))) return 1;
    }
    return out.close() && (!halves || halves->close()) && (!pitch || pitch->close()) ? 0 : 1;
}
