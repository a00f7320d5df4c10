#pragma once
// The front end names an engine object only through an objectHandle: a heap cell
// holding one shared owning reference. Create functions and notices that pass an
// object make fresh cells; any release export frees any cell.
#include <memory>

#include "frame/objects/async_object.h"

namespace vc {

struct objectHandle {
    std::shared_ptr<asyncObject> object;
};

inline objectHandle* makeHandle(std::shared_ptr<asyncObject> object)
{
    return object ? new objectHandle{std::move(object)} : nullptr;
}

} // namespace vc
