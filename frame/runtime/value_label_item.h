#pragma once
// A list item pairing a number with the text the front end shows for it: a
// sample rate, a mode, a device, an antenna. Items an engine object makes carry
// their value and label announced, so the front end's first bind gets both.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class ValueLabelItem : public asyncObject {
public:
    // The front end's empty item: nothing announced.
    explicit ValueLabelItem(std::shared_ptr<syncTask> strand);
    // An engine-made item: value and label announced.
    ValueLabelItem(std::shared_ptr<syncTask> strand, std::int32_t value, std::string label);
    ~ValueLabelItem() override;

    asyncProperty<std::int32_t> Value;
    asyncProperty<std::string> Label;
};

} // namespace vc
