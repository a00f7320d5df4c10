#pragma once
// A library thread calls into a radio holding no reference of its own, and the
// radio's own work on that thread takes and drops references in passing (each
// block posted, each notice). Were one of those the last, the destructor would
// run on the library's thread, inside its own callback, where it can neither
// stop the stream nor leave the rest of the callback any members to use.
//
// So each call holds a reference for its length and lets it go on the network
// thread. A radio already in its destructor is not called at all: the
// destructor is waiting for the library's thread to end.
#include <memory>

#include <boost/asio/post.hpp>

#include "frame/objects/async_object.h"
#include "frame/runtime/io_service.h"

namespace vc {

inline void letGoOnNetworkThread(std::shared_ptr<asyncObject> self)
{
    boost::asio::post(ioService::instance().context(), [self = std::move(self)] {});
}

template <class F>
void withCallerReference(asyncObject& object, F&& body)
{
    std::shared_ptr<asyncObject> self = object.weak_from_this().lock();
    if (!self) return;
    try {
        body();
    } catch (...) {
        letGoOnNetworkThread(std::move(self));
        throw;
    }
    letGoOnNetworkThread(std::move(self));
}

} // namespace vc
