#pragma once
// A voice mode whose microphone is a steady set of tones, handed to the mode in
// place of the blocks of a sound system the tests do not have; everything after
// the microphone is the transceiver's own chain.
#include <memory>

#include <gtest/gtest.h>

#include "modes/mode_signals.h"

namespace vc::test {

template <class Mode>
class withMicTone : public Mode {
public:
    withMicTone(std::shared_ptr<syncTask> strand, toneSet mic) : Mode(std::move(strand)), mic_(std::move(mic)) {}
    void modulate(buff<complexf> mic, buff<complexf> out) override
    {
        ASSERT_EQ(mic.size(), 512u) << "the transceiver hands over whole filter blocks";
        Mode::modulate(micBlock(mic_, next_), out);
        next_ += mic.size();
    }

private:
    toneSet mic_;
    std::uint64_t next_ = 0;
};

} // namespace vc::test
