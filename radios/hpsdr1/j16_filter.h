#pragma once
// The banded filter-board description: the bands, each with its transmit code,
// and the receive code of every combination of bands the receivers occupy.
#include <memory>

#include "frame/objects/async_collection.h"
#include "frame/objects/async_object.h"
#include "radios/hpsdr1/j16_filter_bands.h"
#include "radios/hpsdr1/j16_filter_rx.h"

namespace vc {

class J16Filter : public asyncObject {
public:
    explicit J16Filter(std::shared_ptr<syncTask> strand);
    ~J16Filter() override;

    asyncPersistantCollection<J16FilterBands> FilterBands;
    asyncPersistantCollection<J16FilterRx> FilterRx;
};

} // namespace vc
