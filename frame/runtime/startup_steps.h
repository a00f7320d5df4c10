#pragma once
// Steps that `init` runs after the pool and the global strand exist. Subsystems
// above the frame (the DSP kernel cache) add theirs at load time through a static
// StartupStep object, so the frame never depends on them.

namespace vc {

using StartupFunction = void (*)();

// Adds `step` to the list `init` runs, in the order of registration.
void registerStartupStep(const char* name, StartupFunction step);

// Runs every registered step in order; a step that throws is logged and the rest still run.
void runStartupSteps();

struct StartupStep {
    StartupStep(const char* name, StartupFunction step) { registerStartupStep(name, step); }
};

} // namespace vc
