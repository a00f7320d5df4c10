/*
 * Runs the gain stage over one audio block in place, using a snapshot of the exported properties
 * plus the caller's hold flag, volume flag and level.
 */
#include "dsp/agc/agc.h"

namespace vc {

agc::agc(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}

agc::~agc() = default;

agcParameters agc::parameters() const noexcept
{
    // Each get is a separate read, so a set arriving midway can pair a new value with older ones
    // in the same block.
    agcParameters p;
    p.attack = Attack.get();
    p.decay = Decay.get();
    p.hang = Hang.get();
    p.maxGain = MaxGain.get();
    p.volume = Volume.get();
    p.squelch = Squelch.get();
    p.manualGain = ManualGain.get();
    p.enabled = Enabled.get();
    return p;
}

buff<float> agc::process(buff<float> audio, bool hold, bool applyVolume, float levelDb)
{
    agcBlockOptions options;
    options.hold = hold;
    options.applyVolume = applyVolume;
    options.levelDb = levelDb;
    // One buffer can serve as input and output because the stage finishes its peak scan before
    // writing, then reads each sample before overwriting it.
    stage_.process(audio, audio, parameters(), options);
    return audio;
}

} // namespace vc
