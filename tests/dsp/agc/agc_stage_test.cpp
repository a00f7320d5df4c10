// The gain stage against its closed forms: the automatic gain follows
// T + (G0 - T) * c^n on every sample, the hang holds for exactly the configured
// samples, the squelch and manual paths touch no state, and no parameter value,
// however absurd, makes an infinite or NaN sample.
#include "dsp/agc/agc_stage.h"
#include "support/copy_independence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vc {
namespace {

// The signs alternate from sample to sample, so the magnitude is the same at each index: b[0] is
// +value and b[1] is -value. That constant peak is what lets the tests work with a fixed target,
// and why they check out[1] against a negated input.
buff<float> block(std::uint32_t n, float value)
{
    buff<float> b(n);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = (i % 2 == 0) ? value : -value;
    return b;
}

// Per-sample decay factor for a time constant at 48000 Hz. The quotient is taken in single
// precision before exp runs in double, and the result is rounded to float again; the tight
// tolerances below depend on that order. For 0.01 s it gives exp(-1/480), about 0.99792. For 0 s
// the exponent is minus infinity and the factor is 0, so the gain lands on its target in one step.
float coefficientOf(float seconds) { return float(std::exp(double(-1.0f / (seconds * 48000.0f)))); }

// The fixed point the recurrence G = G*c + single((1 - c) * T) converges to.
double fixedPoint(float c, float target) { return double((1.0f - c) * target) / (1.0 - double(c)); }

// n counts the steps taken, so n = 0 gives g0 and n = 1 gives g0 * c + t * (1 - c). Using the
// rounded fixed point t instead of the target itself keeps the error from showing after thousands
// of samples.
double closedForm(double g0, float c, float target, double n)
{
    const double t = fixedPoint(c, target);
    return t + (g0 - t) * std::pow(double(c), n);
}

// A copy is a stage of its own: from the same state it gives the same samples, and
// resetting or running it leaves the original going on as if there were no copy.
TEST(agcStage, ACopyRunsIndependentlyOfItsOriginal)
{
    const agcParameters p;
    const buff<float> loud = block(512, 0.9f);
    const buff<float> quiet = block(512, 0.01f);
    auto run = [&](agcStage& stage, const buff<float>& in) {
        buff<float> out(in.size());
        stage.process(in, out, p, {});
        return std::vector<float>(out.begin(), out.end());
    };
    agcStage original, alone;
    test::expectCopyRunsIndependently(original, alone, run, loud, quiet, loud);
    // The run lambda returns samples and no state, so gain and hang are compared separately here.
    EXPECT_EQ(original.currentGain(), alone.currentGain());
    EXPECT_EQ(original.hangCount(), alone.hangCount());
}

TEST(agcStage, ReductionFollowsTheClosedFormSampleBySample)
{
    agcStage stage;
    const agcParameters p;
    const float cA = coefficientOf(p.attack);
    // A peak of 0.5 with the factor 1.2 of headroom gives 1 / 0.6, about 1.6667.
    const float target = 1.0f / (1.2f * 0.5f);
    std::uint32_t n = 0;
    for (int b = 0; b < 20; ++b) {
        buff<float> in = block(512, 0.5f);
        buff<float> out(512);
        stage.process(in, out, p, {});
        for (std::uint32_t i = 0; i < 512; ++i) {
            // Counted before the comparison: the gain takes its step first and is then applied to
            // the same sample, so sample 1 already carries c^1. n runs on across the blocks, which
            // also proves that no step is lost or repeated at a block boundary.
            ++n;
            const double g = closedForm(agcStage::initialGain, cA, target, n);
            // While the gain is above 2, an input of 0.5 is clipped to 1 and the sample reveals
            // nothing about the gain. The check on currentGain() after each block covers that
            // stretch.
            ASSERT_FLOAT_EQ(out[i], std::clamp(float(g) * in[i], -1.0f, 1.0f)) << "sample " << n;
        }
        EXPECT_NEAR(stage.currentGain(), closedForm(agcStage::initialGain, cA, target, n), 1e-9 * 200);
    }
    // 10240 samples at cA ~ 0.99792: within a hair of 1/(1.2 * 0.5).
    EXPECT_NEAR(stage.currentGain(), 1.6667, 1e-3);
    // The gain has been falling all along, so the hang is still full: 2 s at 48000 Hz.
    EXPECT_EQ(stage.hangCount(), 96000);
}

TEST(agcStage, HangLastsExactlyTheConfiguredSamplesThenDecaysTowardsTwoHundred)
{
    for (const float hangSeconds : {0.001f, 0.01f, 2.0f}) {
        agcStage stage;
        agcParameters p;
        p.hang = hangSeconds;
        // Truncated to whole samples: 48, 480 and 96000 for the three settings.
        const std::int32_t hang = std::int32_t(hangSeconds * 48000.0f);
        stage.process(block(4096, 0.5f), buff<float>(4096), p, {});
        const double reached = stage.currentGain();
        ASSERT_EQ(stage.hangCount(), hang);

        // Silence in awkward block sizes: the gain must not move for `hang` samples.
        std::int32_t fed = 0;
        // The last block is cut short so that the hang runs out exactly on a block boundary: 480
        // is fed as 333 + 147, and 48 fits in a single block. The gain is compared for exact
        // equality because a held gain must not be recomputed at all.
        while (fed < hang) {
            const std::uint32_t n = std::uint32_t(std::min(std::int32_t(333), hang - fed));
            stage.process(block(n, 0.0f), buff<float>(n), p, {});
            fed += std::int32_t(n);
            ASSERT_EQ(stage.currentGain(), reached) << hangSeconds << " s, after " << fed << " samples";
        }
        EXPECT_EQ(stage.hangCount(), 0);

        // One sample past the hang must already make one full decay step; an off-by-one in the
        // count would show here as no step.
        stage.process(block(1, 0.0f), buff<float>(1), p, {});
        const float cD = coefficientOf(p.decay);
        EXPECT_GT(stage.currentGain(), reached);
        EXPECT_NEAR(stage.currentGain(), closedForm(reached, cD, 200.0f, 1), 1e-12);

        // With the single sample above this makes 48000 decay steps, hence the n in the closed
        // form.
        stage.process(block(47999, 0.0f), buff<float>(47999), p, {});
        EXPECT_NEAR(stage.currentGain(), closedForm(reached, cD, 200.0f, 48000), 1e-9 * 200);
    }
}

TEST(agcStage, WeakBlocksAreHeldAtTheCeilingAndSilenceAimsAtTwoHundred)
{
    agcStage weak;
    agcParameters p;
    p.decay = 0.0f;  // jump to the target at once
    // 1 / (1.2 * 1e-6) is about 833333, far above the ceiling of 10000. No reduction came before,
    // so there is no hang to wait out and the gain can rise within this block.
    weak.process(block(64, 1e-6f), buff<float>(64), p, {});
    EXPECT_DOUBLE_EQ(weak.currentGain(), 10000.0);

    agcStage silent;
    // A peak of 0 has no finite 1 / (1.2 * peak). Expecting 200 and not 10000 shows that silence
    // has a target of its own and is not treated as a very weak signal.
    silent.process(block(64, 0.0f), buff<float>(64), p, {});
    EXPECT_DOUBLE_EQ(silent.currentGain(), 200.0);
}

TEST(agcStage, HoldAppliesTheReachedGainWithoutMeasuring)
{
    agcStage stage;
    const agcParameters p;
    stage.process(block(2048, 0.5f), buff<float>(2048), p, {});
    const double reached = stage.currentGain();
    const std::int32_t hang = stage.hangCount();

    agcBlockOptions hold;
    hold.hold = true;
    // Without the hold, 0.9 would pull the gain down and refill the hang, while the 0.01 block
    // further down would count the hang down. Both directions are tried.
    buff<float> loud = block(512, 0.9f);
    buff<float> out(512);
    stage.process(loud, out, p, hold);
    EXPECT_EQ(stage.currentGain(), reached);
    EXPECT_EQ(stage.hangCount(), hang);
    EXPECT_FLOAT_EQ(out[0], std::clamp(float(reached) * 0.9f, -1.0f, 1.0f));

    buff<float> quiet = block(512, 0.01f);
    stage.process(quiet, out, p, hold);
    // After 2048 samples the gain is about 4.45, so the loud block clips and proves just the
    // clamp. This product, about -0.045, stays inside the limits and shows the gain itself.
    EXPECT_FLOAT_EQ(out[1], float(reached) * -0.01f);
}

TEST(agcStage, EmptyBlockChangesNothing)
{
    agcStage stage;
    // Moves the gain and fills the hang first, so that a reset or a countdown caused by the empty
    // block would be noticed.
    stage.process(block(100, 0.5f), buff<float>(100), agcParameters{}, {});
    const double g = stage.currentGain();
    const std::int32_t h = stage.hangCount();
    stage.process(buff<float>(), buff<float>(), agcParameters{}, {});
    EXPECT_EQ(stage.currentGain(), g);
    EXPECT_EQ(stage.hangCount(), h);
}

// One row of the squelch table. The level is handed in through the options and is independent of
// the samples, so the gate can be tested with any pairing of level and input.
struct gateCase {
    const char* name;
    float squelch;
    float level;
    float volume;
    bool gainMoves;   // the automatic gain ran
    float expected;   // output for an input of 0.8 (NaN: not checked)
};

TEST(agcStage, SquelchEdges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The gate takes over for thresholds above -180 and closes when the level is strictly below
    // the threshold, so an equal or NaN level leaves it open. An open gate passes input times
    // volume unclamped, 0.8 * 2 = 1.6. The automatic path gives 0.8 * 2 / (1.2 * 0.8), about 1.67,
    // and clips it to 1.
    const gateCase cases[] = {
        {"-180 exactly runs the automatic gain", -180.0f, -200.0f, 1.0f, true, nan},
        {"-179.9 with the level equal stays open", -179.9f, -179.9f, 1.0f, false, 0.8f},
        {"a level just below closes the gate", -50.0f, std::nextafter(-50.0f, -100.0f), 1.0f, false, 0.0f},
        {"a NaN level never closes it", -50.0f, nan, 1.0f, false, 0.8f},
        {"open gate doubles without clamping", -50.0f, -10.0f, 2.0f, false, 1.6f},
        {"volume 2 under automatic gain clips", -180.0f, -10.0f, 2.0f, true, 1.0f},
    };
    for (const gateCase& c : cases) {
        agcStage stage;
        agcParameters p;
        p.squelch = c.squelch;
        p.volume = c.volume;
        p.attack = 0.0f;  // automatic gain jumps to 1/(1.2*0.8) * volume: clips for volume 2
        agcBlockOptions o;
        o.levelDb = c.level;
        buff<float> b = block(16, 0.8f);
        // Input and output are the same buffer, so this also covers processing in place.
        stage.process(b, b, p, o);
        // Gate rows must leave the gain at its initial value, whether the gate is open or closed.
        EXPECT_EQ(stage.currentGain() != agcStage::initialGain, c.gainMoves) << c.name;
        if (!std::isnan(c.expected)) {
            EXPECT_FLOAT_EQ(b[0], c.expected) << c.name;
            EXPECT_FLOAT_EQ(b[1], -c.expected) << c.name;
        }
    }
}

TEST(agcStage, ManualGainIsTenToTheExponentClampedAndLeavesTheStateAlone)
{
    struct manualCase {
        double exponent;
        float volume;
        bool applyVolume;
        float in;
        float expected;
    };
    // The output is in * 10^exponent, times the volume if applyVolume is set, clamped to [-1, +1].
    // With exponent 2 and volume 0.5, an input of 0.001 gives 0.05, or 0.1 when the volume is left
    // out.
    const manualCase cases[] = {
        {0.0, 1.0f, true, 0.3f, 0.3f},   {0.0, 1.0f, true, 1.7f, 1.0f},  {0.0, 1.0f, true, -3.0f, -1.0f},
        {1.0, 1.0f, true, 0.05f, 0.5f},  {2.0, 0.5f, true, 0.001f, 0.05f}, {2.0, 0.5f, false, 0.001f, 0.1f},
        {-1.0, 1.0f, true, 0.5f, 0.05f},
    };
    for (const manualCase& c : cases) {
        agcStage stage;
        agcParameters p;
        p.enabled = false;
        p.manualGain = c.exponent;
        p.volume = c.volume;
        agcBlockOptions o;
        o.applyVolume = c.applyVolume;
        buff<float> b(1, c.in);
        stage.process(b, b, p, o);
        EXPECT_FLOAT_EQ(b[0], c.expected) << c.exponent << " " << c.in;
        EXPECT_EQ(stage.currentGain(), agcStage::initialGain);
        EXPECT_EQ(stage.hangCount(), 0);
    }
}

TEST(agcStage, StateSurvivesSwitchingManualAndSquelchAndResetRestores)
{
    agcStage stage;
    agcParameters p;
    stage.process(block(1000, 0.5f), buff<float>(1000), p, {});
    const double g = stage.currentGain();
    agcParameters manual = p;
    manual.enabled = false;
    stage.process(block(1000, 0.5f), buff<float>(1000), manual, {});
    agcParameters gate = p;
    // Any threshold above -180 selects the gate path; whether it is open or closed does not matter
    // for the state.
    gate.squelch = 0.0f;
    stage.process(block(1000, 0.5f), buff<float>(1000), gate, {});
    EXPECT_EQ(stage.currentGain(), g);
    stage.reset();
    EXPECT_EQ(stage.currentGain(), 200.0);
    EXPECT_EQ(stage.hangCount(), 0);
}

// Whatever the front end sets, finite input gives finite output, every gain
// stays finite and the automatic and manual paths never leave [-1, +1].
TEST(agcStage, NoPropertyValueMakesInfiniteOrNaNSamples)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct extremeCase {
        const char* name;
        agcParameters p;
    };
    std::vector<extremeCase> cases;
    // Each case starts from default parameters and changes what its setter names, so a failure
    // points at that setting.
    auto add = [&](const char* name, auto setter) {
        agcParameters p;
        setter(p);
        cases.push_back({name, p});
    };
    // Zeros and denormals matter as much as the huge values: 1 / (seconds * 48000) overflows for
    // them, and with a negative sign the exponential would grow without bound.
    for (const float v : {huge, -huge, inf, -inf, nan, 0.0f, -0.0f, tiny, -tiny}) {
        add("attack", [v](agcParameters& p) { p.attack = v; });
        add("decay", [v](agcParameters& p) { p.decay = v; });
        add("hang", [v](agcParameters& p) { p.hang = v; });
        add("maxGain", [v](agcParameters& p) { p.maxGain = v; });
        add("volume", [v](agcParameters& p) { p.volume = v; });
        add("squelch", [v](agcParameters& p) { p.squelch = v; });
        add("manualGain", [v](agcParameters& p) {
            p.enabled = false;
            p.manualGain = v;
        });
        // 10 to the 1e300 is infinite, and infinity times a volume of 0 would be NaN, so the gain
        // has to be limited before the product is formed.
        add("manualGain and volume", [v](agcParameters& p) {
            p.enabled = false;
            p.manualGain = 1e300;
            p.volume = v;
        });
        // 1e30 is a finite float but 1e30 * 1e30 is not, so limiting each factor alone is not
        // enough.
        add("maxGain and volume", [v](agcParameters& p) {
            p.maxGain = 1e30f;
            p.volume = v;
            p.attack = -v;
            p.decay = v;
        });
    }
    add("manualGain 1e300", [](agcParameters& p) {
        p.enabled = false;
        p.manualGain = 1e300;
    });
    add("manualGain -1e300", [](agcParameters& p) {
        p.enabled = false;
        p.manualGain = -1e300;
    });
    // 1e6 s is 4.8e10 samples, beyond the int32 maximum of 2147483647.
    add("hang overflows int32", [](agcParameters& p) { p.hang = 1e6f; });

    const float inputs[] = {0.0f, tiny, 1e-30f, 1e-6f, 0.5f, 1.0f, 40.0f};
    for (const extremeCase& c : cases) {
        // One stage serves all the rounds and levels of a case, so a bad gain left by one block
        // would spoil the following ones. The jump from 40 back to 0 between rounds is part of the
        // test.
        agcStage stage;
        // The gate path does not clamp, so its output is checked for being finite and not for its
        // size. The negated comparison puts a NaN squelch on the bounded side, since it stands for
        // the default; writing <= would exclude it.
        const bool bounded = c.p.enabled ? !(c.p.squelch > -180.0f) : true;
        for (int round = 0; round < 3; ++round) {
            for (const float level : inputs) {
                for (const bool hold : {false, true}) {
                    buff<float> b = block(600, level);
                    // A zero inside a loud block would turn an infinite gain into NaN.
                    b[7] = 0.0f;
                    agcBlockOptions o;
                    o.hold = hold;
                    o.levelDb = 0.0f;
                    stage.process(b, b, c.p, o);
                    for (std::uint32_t i = 0; i < b.size(); ++i) {
                        ASSERT_TRUE(std::isfinite(b[i])) << c.name << " = " << c.p.attack << "/" << c.p.decay << "/"
                                                         << c.p.hang << "/" << c.p.maxGain << "/" << c.p.volume
                                                         << "/" << c.p.squelch << "/" << c.p.manualGain
                                                         << " input " << level << " sample " << i;
                        if (bounded) {
                            ASSERT_LE(std::fabs(b[i]), 1.0f) << c.name;
                        }
                    }
                    ASSERT_TRUE(std::isfinite(stage.currentGain())) << c.name;
                    ASSERT_GE(stage.currentGain(), 0.0) << c.name;
                    ASSERT_GE(stage.hangCount(), 0) << c.name;
                }
            }
        }
    }
}

TEST(agcStage, HangBeyondInt32SaturatesAndHolds)
{
    agcStage stage;
    agcParameters p;
    p.hang = 1e6f;
    stage.process(block(256, 0.5f), buff<float>(256), p, {});
    // Exactly the maximum: the count is limited before conversion and has not been counted down
    // while the gain was falling.
    EXPECT_EQ(stage.hangCount(), std::numeric_limits<std::int32_t>::max());
}

TEST(agcStage, NaNParametersMeanTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    agcParameters bad;
    bad.attack = bad.decay = bad.hang = bad.maxGain = bad.volume = bad.squelch = nan;
    bad.manualGain = std::numeric_limits<double>::quiet_NaN();
    agcStage a, b;
    // 3000 samples at 0.25 bring the gain below 4, where the output stops clipping, so the last
    // few hundred samples compare real gains and not just the limit.
    buff<float> x = block(3000, 0.25f), y = block(3000, 0.25f);
    a.process(x, x, bad, {});
    b.process(y, y, agcParameters{}, {});
    EXPECT_EQ(a.currentGain(), b.currentGain());
    EXPECT_EQ(a.hangCount(), b.hangCount());
    // Exact equality also rejects NaN, which never compares equal to itself.
    for (std::uint32_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], y[i]);
}

} // namespace
} // namespace vc
