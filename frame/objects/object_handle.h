#pragma once
// The front end names an engine object only through an objectHandle: a heap cell
// holding one shared owning reference. Create functions and notices that pass an
// object make fresh cells; any release export frees any cell.
//
// The cell lives at global scope because it is the C interface's own type: the
// generated velkocore.h declares this very struct, so an export's definition and
// its declaration in the header name the same type.
#include <memory>

namespace vc {
class asyncObject;
}

struct objectHandle {
    std::shared_ptr<vc::asyncObject> object;
};

namespace vc {

using ::objectHandle;

// Null for an empty reference: create functions hand out only live objects.
inline objectHandle* makeHandle(std::shared_ptr<asyncObject> object)
{
    return object ? new objectHandle{std::move(object)} : nullptr;
}

} // namespace vc
