#pragma once
// One receive channel of the PSK mode, as the front end sees it: its frequency,
// variant and decoded text. The mode that made it prepares its core and runs it;
// one made by the front end (PskDetector_create) has an unprepared core and is
// never run, even when placed in a mode's list.
//
// Properties are set on the global strand and published by the mode from the
// transceiver's strand; `core` and `hold` belong to the mode, under its lock.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/objects/async_event.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "modes/psk/psk_demodulator.h"

namespace vc {

class PskDetector : public asyncObject {
public:
    explicit PskDetector(std::shared_ptr<syncTask> strand);

    asyncProperty<std::int32_t> freq{0};
    asyncProperty<std::int32_t> signalStrength{0};
    asyncProperty<std::int32_t> activity{0};
    asyncProperty<std::string> Mode;
    asyncEvent<std::string> newChars;
    asyncEvent<std::int32_t> reset;

    psk::CPSKDet core;
    // Blocks of decoding to come before a search may move the detector: 200 while
    // it decodes, 100 when (re)assigned, counting down by one per silent block.
    std::int32_t hold = 0;
};

} // namespace vc
