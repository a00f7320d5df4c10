/*
 * Does the opening step of load(), which calls it with the lock held, and logs the outcome.
 */
#include "frame/runtime/runtime_table_loader.h"

#include "frame/runtime/engine_log.h"

namespace vc {

bool runtimeTableLoader::open()
{
    std::string why;
    library_ = platform::runtimeLibrary::open(fileName_, &why);
    if (!library_) {
        engineLog().info("{} failed to load dll {}", tag_, fileName_);
        // Neither log level that initEngine sets lets this line through.
        engineLog().debug("{} loader: {}", tag_, why);
        return false;
    }
    engineLog().info("{} loaded dll {}", tag_, fileName_);
    return true;
}

} // namespace vc
