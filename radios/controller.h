#pragma once
// Base of the discovery controllers. A controller lists the attached devices of
// one family and reports each through its own newRadio event; it never creates a
// radio, and keeps no list between one Discover and the next. The base holds
// nothing: each controller declares its own exported members.
//
// Strand: the one it is built on (a plain Controller the global one; the
// library-backed controllers get a private one from their create export).
#include <memory>

#include "frame/objects/async_object.h"

namespace vc {

class Controller : public asyncObject {
public:
    explicit Controller(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}
    ~Controller() override = default;
};

} // namespace vc
