#pragma once
// The receive code for one combination of occupied bands (the row's position is the band mask).
#include <cstdint>
#include <memory>

#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"

namespace vc {

class J16FilterRx : public asyncObject {
public:
    explicit J16FilterRx(std::shared_ptr<syncTask> strand);
    ~J16FilterRx() override;

    // Carried for the front end; the radio goes by the row's position.
    asyncProperty<std::int32_t> bands{0};
    asyncProperty<std::int32_t> rx{0};
};

} // namespace vc
