#pragma once
// One row of the simple filter-board table: the output codes at or below a frequency, receiving and transmitting.
#include <cstdint>
#include <memory>

#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class J16 : public asyncObject {
public:
    explicit J16(std::shared_ptr<syncTask> strand);
    ~J16() override;

    asyncProperty<std::int32_t> maxfrequency{0}; // Hz
    asyncProperty<std::int32_t> rx{0};
    asyncProperty<std::int32_t> tx{0};
};

} // namespace vc
