#pragma once
// The exported gain-control, squelch and volume stage for 48 kHz audio. The
// front end changes its eight properties through set requests on the object's
// strand; the transceiver that uses the stage calls `process` on every audio
// block from its own strand, which for a stage made by `agc_create` is not the
// strand its sets run on. Each property is read once per block as one atomic
// value, so a block sees either the old or the new value of each, and the gain
// state is touched only by `process`.
#include "dsp/agc/agc_parameters.h"
#include "dsp/agc/agc_stage.h"
#include "dsp/buffer/buff.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

#include <memory>

namespace vc {

class agc : public asyncObject {
public:
    explicit agc(std::shared_ptr<syncTask> strand);
    ~agc() override;

    // Processes the block in place and returns it (same storage, data and size).
    // `hold` applies the gain reached without measuring; `applyVolume` false uses
    // 1 for Volume; `levelDb` is compared with Squelch.
    buff<float> process(buff<float> audio, bool hold, bool applyVolume, float levelDb);

    // The properties as the next block will read them.
    agcParameters parameters() const noexcept;

    // Gain state, for the processing strand and tests.
    double currentGain() const noexcept { return stage_.currentGain(); }
    std::int32_t hangCount() const noexcept { return stage_.hangCount(); }

    asyncProperty<float> Attack{agcParameters{}.attack};
    asyncProperty<float> Decay{agcParameters{}.decay};
    asyncProperty<float> Hang{agcParameters{}.hang};
    asyncProperty<float> MaxGain{agcParameters{}.maxGain};
    asyncProperty<float> Volume{agcParameters{}.volume};
    asyncProperty<float> Squelch{agcParameters{}.squelch};
    asyncProperty<double> ManualGain{agcParameters{}.manualGain};
    asyncProperty<bool> Enabled{agcParameters{}.enabled};

private:
    agcStage stage_;
};

} // namespace vc
