// The simulated HPSDR board as a program, to run the engine (the example front
// end, a user's own) without hardware:
//   hpsdr-sim [--protocol 1|2] ADDRESS [TONE_HZ AMPLITUDE]...
// Protocol 1 (the default) listens on ADDRESS:1024 and streams the tones once
// the engine starts it (with what the engine transmits under MOX heard back at
// 1/16 of full scale); protocol 2 binds the board's ports 1024-1027 and
// 1035-1050 and streams the tones through every DDC the engine enables. It runs
// until interrupted or terminated and then prints what it saw.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/hpsdr-sim/hpsdr_p2_sim.h"
#include "tools/hpsdr-sim/hpsdr_sim.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }

// Runs `sim` until a signal, then prints `summary()` and says whether the
// engine kept to the protocol.
template <class Sim, class Summary>
int serve(Sim& sim, const char* address, const char* ports, int argc, char** argv, Summary summary)
{
    if (!sim.listening()) {
        std::fprintf(stderr, "hpsdr-sim: cannot listen on %s:%s\n", address, ports);
        return 1;
    }
    for (int k = 0; k + 1 < argc; k += 2) sim.addTone({std::atof(argv[k]), std::atof(argv[k + 1])});
    std::printf("hpsdr-sim listening on %s:%s\n", address, ports);
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    summary();
    return sim.faults() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    int protocol = 1;
    if (argc > 2 && std::strcmp(argv[1], "--protocol") == 0) {
        protocol = std::atoi(argv[2]);
        first = 3;
    }
    const int rest = argc - first - 1;
    if ((protocol != 1 && protocol != 2) || rest < 0 || rest % 2 != 0) {
        std::fprintf(stderr, "usage: %s [--protocol 1|2] ADDRESS [TONE_HZ AMPLITUDE]...\n", argv[0]);
        return 2;
    }
    const char* address = argv[first];
    char** tones = argv + first + 1;
    if (protocol == 1) {
        vc::HpsdrSim sim(address);
        return serve(sim, address, "1024", rest, tones, [&] {
            std::printf("hpsdr-sim: %u IQ datagrams sent, %d commands, %d protocol faults\n", sim.iqSent(),
                        sim.commands(), sim.faults());
        });
    }
    vc::HpsdrP2Sim sim(address);
    return serve(sim, address, "1024-1027 and 1035-1050 (protocol 2)", rest, tones, [&] {
        std::printf("hpsdr-sim: %u DDC0 datagrams sent, %zu commands, %d protocol faults\n", sim.ddcSent(0),
                    sim.commandCount(), sim.faults());
    });
}
