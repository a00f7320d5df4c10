/*
 * Keeps the list of startup steps and runs it in order, logging a step that throws. The list has
 * no lock.
 */
#include "frame/runtime/startup_steps.h"

#include <exception>
#include <utility>
#include <vector>

#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

std::vector<std::pair<const char*, StartupFunction>>& steps()
{
    // Built on first use, because a static StartupStep in another source file may register before
    // this file's own statics are initialised.
    static std::vector<std::pair<const char*, StartupFunction>> list;
    return list;
}

} // namespace

void registerStartupStep(const char* name, StartupFunction step) { steps().emplace_back(name, step); }

void runStartupSteps()
{
    for (const auto& [name, step] : steps()) {
        try {
            step();
        } catch (const std::exception& e) {
            engineLog().error("init step {} {}", name, e.what());
        } catch (...) {
            engineLog().error("init step {}", name);
        }
    }
}

} // namespace vc
