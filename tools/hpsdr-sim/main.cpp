// The simulated protocol-1 board as a program, to run the engine (the example
// front end, a user's own) without hardware:
//   hpsdr-sim ADDRESS [TONE_HZ AMPLITUDE]...
// listens on ADDRESS:1024 and streams the tones once the engine starts it (with
// what the engine transmits under MOX heard back at 1/16 of full scale); it
// runs until interrupted or terminated and then prints what it saw.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/hpsdr-sim/hpsdr_sim.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s ADDRESS [TONE_HZ AMPLITUDE]...\n", argv[0]);
        return 2;
    }
    vc::HpsdrSim sim(argv[1]);
    if (!sim.listening()) {
        std::fprintf(stderr, "hpsdr-sim: cannot listen on %s:1024\n", argv[1]);
        return 1;
    }
    for (int k = 2; k + 1 < argc; k += 2) sim.addTone({std::atof(argv[k]), std::atof(argv[k + 1])});
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("hpsdr-sim listening on %s:1024\n", argv[1]);
    std::fflush(stdout);
    while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("hpsdr-sim: %u IQ datagrams sent, %d commands, %d protocol faults\n", sim.iqSent(), sim.commands(),
                sim.faults());
    return sim.faults() == 0 ? 0 : 1;
}
