// The exported stage as the transceiver uses it: defaults, in-place processing
// that returns the block's own storage, and property sets taking effect at the
// next block.
#include "dsp/agc/agc.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

// An automatic gain stage is built without a strand, so a requested property is in force by the
// next processed block with no queue to run. The tests read its starting state, then pass it
// blocks that it changes in place, which is why a block is refilled before it is used again.
TEST(agcObject, StartsWithTheDefaults)
{
    const agc stage(nullptr);
    const agcParameters p = stage.parameters();
    const agcParameters d;
    EXPECT_EQ(p.attack, d.attack);
    EXPECT_EQ(p.decay, d.decay);
    EXPECT_EQ(p.hang, d.hang);
    EXPECT_EQ(p.maxGain, d.maxGain);
    EXPECT_EQ(p.volume, d.volume);
    EXPECT_EQ(p.squelch, d.squelch);
    EXPECT_EQ(p.manualGain, d.manualGain);
    EXPECT_EQ(p.enabled, d.enabled);
    // Literal values as well, since comparing with a default-constructed set alone would let a
    // changed default pass.
    EXPECT_EQ(d.attack, 0.01f);
    EXPECT_EQ(d.decay, 0.2f);
    EXPECT_EQ(d.hang, 2.0f);
    EXPECT_EQ(d.maxGain, 80.0f);
    EXPECT_EQ(d.volume, 1.0f);
    EXPECT_EQ(d.squelch, -180.0f);
    EXPECT_EQ(d.manualGain, 1.0);
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(stage.currentGain(), 200.0);
    EXPECT_EQ(stage.hangCount(), 0);
}

TEST(agcObject, ProcessesInPlaceAndReturnsTheSameBlock)
{
    agc stage(nullptr);
    buff<float> block(512, 0.5f);
    const buff<float> out = stage.process(block, false, true, 0.0f);
    // The result shares the caller's storage, so a caller may ignore it and read its own block.
    EXPECT_EQ(out.data(), block.data());
    EXPECT_EQ(out.size(), block.size());
    EXPECT_EQ(out.storage(), block.storage());
    EXPECT_LT(stage.currentGain(), 200.0);
    EXPECT_FLOAT_EQ(block[0], 1.0f);  // 0.5 at a gain near 200 clips

    const buff<float> empty = stage.process(buff<float>(), false, true, 0.0f);
    EXPECT_TRUE(empty.empty());
}

TEST(agcObject, SetsTakeEffectAtTheNextBlock)
{
    agc stage(nullptr);
    stage.Enabled.requestSet(false);
    // Manual gain is a power of ten: 10^0 = 1, times volume 0.5, turns 0.8 into 0.4.
    stage.ManualGain.requestSet(0.0);
    stage.Volume.requestSet(0.5f);
    buff<float> block(4, 0.8f);
    stage.process(block, false, true, 0.0f);
    EXPECT_FLOAT_EQ(block[0], 0.4f);
    block.fill(0.8f);
    // With the third argument false the volume is left out, so 0.8 comes back unchanged.
    stage.process(block, false, false, 0.0f);
    EXPECT_FLOAT_EQ(block[0], 0.8f);

    stage.Enabled.requestSet(true);
    stage.Squelch.requestSet(-20.0f);
    block.fill(0.8f);
    // A level of -20.5 is below the squelch and silences the block; exactly -20 opens it.
    stage.process(block, false, true, -20.5f);
    EXPECT_EQ(block[0], 0.0f);
    block.fill(0.8f);
    stage.process(block, false, true, -20.0f);
    // An open squelch applies volume alone, 0.8 * 0.5, and leaves the automatic gain at its
    // starting 200.
    EXPECT_FLOAT_EQ(block[0], 0.4f);
    EXPECT_EQ(stage.currentGain(), 200.0);
}

} // namespace
} // namespace vc
