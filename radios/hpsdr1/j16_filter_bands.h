#pragma once
// One band of the banded filter-board description; its position in the list is its bit in a receive mask.
#include <cstdint>
#include <memory>

#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class J16FilterBands : public asyncObject {
public:
    explicit J16FilterBands(std::shared_ptr<syncTask> strand);
    ~J16FilterBands() override;

    asyncProperty<std::int32_t> maxfrequency{0}; // Hz
    asyncProperty<std::int32_t> tx{0};
};

} // namespace vc
