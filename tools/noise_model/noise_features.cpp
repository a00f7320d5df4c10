// Training rows for the noise reducer's model, computed by the engine's own
// feature step so that the network learns from exactly what it will see.
//
//   noise_features CLEAN NOISY OUT
//
// CLEAN and NOISY are raw float32 mono files at 48 kHz and the reducer's scale
// (full scale about +-32000), NOISY = CLEAN + noise, of equal length. For every
// whole 512-sample frame OUT gets 65 float32 values: the 42 features of NOISY,
// 22 target band gains sqrt(Es / Ex) clamped to 1 (-1 where both energies are
// too small to matter or the frame is silent) and the voice target (1 speech,
// 0 none, -1 in between: no opinion).
#include "dsp/noise/noise_features.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CLEAN NOISY OUT\n", argv[0]);
        return 2;
    }
    const std::vector<float> clean = readSamples(argv[1]);
    const std::vector<float> noisy = readSamples(argv[2]);
    if (clean.size() != noisy.size()) {
        std::fprintf(stderr, "%s and %s differ in length\n", argv[1], argv[2]);
        return 1;
    }
    std::FILE *out = std::fopen(argv[3], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }

    vc::noiseReducer state;
    state.network.model = nullptr; // the feature step never runs the network
    vc::noiseBandAnalyzer cleanAnalysis;
    vc::noiseFrameAnalysis analysis;
    const std::size_t frames = clean.size() / vc::noiseFrameSize;
    std::vector<float> row(vc::noiseFeatureCount + vc::noiseBands + 1);
    for (std::size_t f = 0; f < frames; ++f) {
        const float *c = clean.data() + f * vc::noiseFrameSize;
        vc::noiseReducerFeatures(state, noisy.data() + f * vc::noiseFrameSize, analysis);
        vc::noiseBandValues speech;
        cleanAnalysis.analyse(c, speech);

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
        if (std::fwrite(row.data(), sizeof(float), row.size(), out) != row.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            std::fclose(out);
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
