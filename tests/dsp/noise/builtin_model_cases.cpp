// The built-in model on speech it never saw (clips made by make_clips.py into
// the build tree; VC_NOISE_CLIPS names the folder): noise of seeds the trainer
// never drew mixed in at a set SNR, the result compared with the clean speech
// through the same high-pass, one frame late.
#include "dsp/noise/noise_reducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace vc
{
namespace
{

std::string clipDir()
{
    const char *dir = std::getenv("VC_NOISE_CLIPS");
    return dir ? dir : "";
}

std::vector<float> readClip(const std::string &name)
{
    std::ifstream in(clipDir() + "/" + name + ".f32", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> x(bytes.size() / sizeof(float));
    std::memcpy(x.data(), bytes.data(), x.size() * sizeof(float));
    return x;
}

std::vector<std::string> speechClips()
{
    std::ifstream in(clipDir() + "/speech.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

// The reducer's input high-pass (single-precision memories), one frame late.
std::vector<double> reference(const std::vector<float> &x)
{
    std::vector<double> y(x.size(), 0.0);
    float m0 = 0.0f;
    float m1 = 0.0f;
    for (std::size_t i = 0; i + noiseFrameSize < x.size(); ++i) {
        const double v = x[i];
        const double out = v + m0;
        m0 = static_cast<float>(m1 + (-2.0 * v + double(1.99599f) * out));
        m1 = static_cast<float>(v - double(0.996f) * out);
        y[i + noiseFrameSize] = static_cast<float>(out);
    }
    return y;
}

struct reduced {
    std::vector<double> out;
    std::vector<float> voice; // per input frame
};

reduced reduce(const std::vector<float> &in, float strength)
{
    std::unique_ptr<noiseReducer, void (*)(noiseReducer *)> r(noiseReducerCreate(nullptr), noiseReducerDestroy);
    reduced result;
    std::vector<float> frame(noiseFrameSize);
    for (std::size_t f = 0; f + noiseFrameSize <= in.size(); f += noiseFrameSize) {
        result.voice.push_back(noiseReducerProcessFrame(r.get(), frame.data(), in.data() + f, strength));
        result.out.insert(result.out.end(), frame.begin(), frame.end());
    }
    return result;
}

double energy(const std::vector<double> &x, std::size_t frame)
{
    double e = 0.0;
    for (std::size_t i = frame * noiseFrameSize; i < (frame + 1) * noiseFrameSize; ++i) e += x[i] * x[i];
    return e;
}

// Frames of the (delayed) clean reference: speech within 40 dB of the loudest,
// pauses more than 50 dB below it.
struct frameKinds {
    std::vector<std::size_t> speech;
    std::vector<std::size_t> pauses;
};

frameKinds classify(const std::vector<double> &ref, std::size_t frames)
{
    double loudest = 0.0;
    for (std::size_t f = 0; f < frames; ++f) loudest = std::max(loudest, energy(ref, f));
    frameKinds k;
    for (std::size_t f = 2; f < frames; ++f) {
        const double e = energy(ref, f);
        if (e > loudest * 1e-4) k.speech.push_back(f);
        if (e < loudest * 1e-5) k.pauses.push_back(f);
    }
    return k;
}

double segmentalSnr(const std::vector<double> &x, const std::vector<double> &ref,
                    const std::vector<std::size_t> &frames)
{
    double sum = 0.0;
    for (std::size_t f : frames) {
        double error = 0.0;
        for (std::size_t i = f * noiseFrameSize; i < (f + 1) * noiseFrameSize; ++i)
            error += (x[i] - ref[i]) * (x[i] - ref[i]);
        sum += std::clamp(10 * std::log10(energy(ref, f) / (error + 1e-9)), -10.0, 35.0);
    }
    return sum / static_cast<double>(frames.size());
}

double sumEnergy(const std::vector<double> &x, const std::vector<std::size_t> &frames)
{
    double e = 0.0;
    for (std::size_t f : frames) e += energy(x, f);
    return e;
}

std::vector<float> mix(const std::vector<float> &speech, const std::string &noiseKind, double snrDb)
{
    const std::vector<float> noise = readClip("noise_" + noiseKind);
    double power = 0.0;
    for (float v : speech) power += double(v) * v;
    power /= static_cast<double>(speech.size());
    const double scale = std::sqrt(power / std::pow(10.0, snrDb / 10.0)); // noise is at unit RMS
    std::vector<float> x(speech.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = speech[i] + static_cast<float>(scale * noise[i % noise.size()]);
    return x;
}

struct BuiltInModel : ::testing::Test {
    void SetUp() override
    {
        ASSERT_FALSE(clipDir().empty()) << "VC_NOISE_CLIPS is not set";
        clips = speechClips();
        ASSERT_GE(clips.size(), 10u);
    }
    // Mean segmental SNR gain over every clip at strength 100.
    double snrGain(const std::string &kind, double snrDb)
    {
        double gain = 0.0;
        for (const auto &name : clips) {
            const std::vector<float> speech = readClip("speech_" + name);
            const std::vector<float> noisy = mix(speech, kind, snrDb);
            const auto ref = reference(speech);
            const auto unreduced = reference(noisy);
            const reduced r = reduce(noisy, 100.0f);
            const frameKinds k = classify(ref, r.voice.size());
            gain += segmentalSnr(r.out, ref, k.speech) - segmentalSnr(unreduced, ref, k.speech);
        }
        return gain / static_cast<double>(clips.size());
    }
    std::vector<std::string> clips;
};

// The bars are 4 dB for white and pink noise and "no worse" for hum and clicks.
// The committed model measures 7.4 / 6.4 / 5.1 dB on white at 0 / 5 / 10 dB,
// 6.1 / 5.3 / 4.2 on pink, +4.9 on hum and +0.05 on clicks. Clicks depend on
// where they fall: four other draws of the click noise gave -0.04 to +0.38.
TEST_F(BuiltInModel, SegmentalSnrRisesInNoise)
{
    const struct {
        const char* kind;
        double snrDb;
        double bar;
    } cases[] = {{"white", 0.0, 4.0}, {"white", 5.0, 4.0}, {"white", 10.0, 4.0}, {"pink", 0.0, 4.0},
                 {"pink", 5.0, 4.0},  {"pink", 10.0, 4.0}, {"hum", 10.0, 0.0},   {"clicks", 10.0, 0.0}};
    for (const auto& c : cases) {
        const double gain = snrGain(c.kind, c.snrDb);
        RecordProperty(std::string(c.kind) + "_" + std::to_string(int(c.snrDb)) + "dB", std::to_string(gain));
        EXPECT_GE(gain, c.bar) << c.kind << " at " << c.snrDb << " dB";
    }
}

TEST_F(BuiltInModel, PausesDropSpeechKeepsItsLevelAndVoiceIsTold)
{
    for (const auto &name : clips) {
        const std::vector<float> speech = readClip("speech_" + name);
        const std::vector<float> noisy = mix(speech, "white", 10.0);
        const auto ref = reference(speech);
        const auto unreduced = reference(noisy);
        const reduced full = reduce(noisy, 100.0f);
        const reduced none = reduce(noisy, 0.0f);
        const frameKinds k = classify(ref, full.voice.size());
        ASSERT_FALSE(k.pauses.empty()) << name;

        EXPECT_GE(10 * std::log10(sumEnergy(unreduced, k.pauses) / sumEnergy(full.out, k.pauses)), 12.0) << name;
        EXPECT_NEAR(10 * std::log10(sumEnergy(full.out, k.speech) / sumEnergy(ref, k.speech)), 0.0, 1.0) << name;
        EXPECT_NEAR(10 * std::log10(sumEnergy(none.out, k.pauses) / sumEnergy(unreduced, k.pauses)), 0.0, 1.0) << name;

        // The probability of input frame f belongs to output frame f + 1.
        double speechVoice = 0.0;
        double pauseVoice = 0.0;
        for (std::size_t f : k.speech) speechVoice += full.voice[f - 1];
        for (std::size_t f : k.pauses) pauseVoice += full.voice[f - 1];
        EXPECT_GE(speechVoice / k.speech.size() - pauseVoice / k.pauses.size(), 0.3) << name;
    }
}

} // namespace
} // namespace vc
