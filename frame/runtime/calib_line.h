#pragma once
// A calibration point mapping an input value to an output value: the forward
// power calibration of a protocol-1 radio, the microphone equaliser points.
#include <memory>

#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class calibLine : public asyncObject {
public:
    explicit calibLine(std::shared_ptr<syncTask> strand);
    ~calibLine() override;

    asyncProperty<double> inp;
    asyncProperty<double> outp;
};

} // namespace vc
