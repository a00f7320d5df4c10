#pragma once
// A receive-only radio whose samples come from a separate driver program. On
// start the comms thread creates a shared-memory block (a header and a ring of
// ten sample blocks) and two message queues named by DriverKey, all readable by
// this user alone, starts DriverExe with the argv {DriverExe, "Run", DriverKey}
// (no shell), waits for its ready notice, sends DeviceSettings and the start
// command and then converts every block the driver fills into receiver 0's
// stream. It follows the driver's rate and keeps the driver told of the tuned
// frequency; ShowGui and Pause changes become commands. On stop it sends the
// stop command, collects the driver's settings into DeviceSettings, reaps the
// driver (or hands it to a later reap when it lingers) and removes every name.
//
// Threads. Sets and start / stop run on the radio's strand; the comms thread
// reads ShowGui, Pause, DeviceSettings, the calibrations and receiver 0's
// frequency, and writes adcPeak, DeviceSettings and receiver 0's rate (all of
// them atomic or behind their property's lock).
//
// Lifetime: destroying a running radio first stops it as Radio_stop does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/radio/radio.h"
#include "frame/objects/async_property.h"

namespace vc {

class RTLTCPRadio : public Radio {
public:
    static constexpr std::int64_t firstReceiverFrequency = 51000000;
    static constexpr std::int32_t firstReceiverRate = 2400000;

    explicit RTLTCPRadio(std::shared_ptr<syncTask> strand);
    ~RTLTCPRadio() override;

    void startRadio() override;
    void stopRadio() override;

    asyncProperty<std::string> Host{std::string()};
    asyncProperty<std::int32_t> Port{0};
    asyncProperty<double> adcPeak{0.0};
    asyncProperty<std::string> DriverExe{std::string()};
    asyncProperty<std::string> DriverKey{std::string()};
    asyncProperty<bool> ShowGui{true};
    asyncProperty<bool> Pause{false};
    asyncProperty<std::string> DeviceSettings{std::string()};

    // Any thread: the comms thread runs (between a start and the stop that joins it).
    bool commsRunning() const noexcept { return running_.load(); }
    // The driver's process id while the comms thread holds it, else -1 (any thread).
    int driverPid() const noexcept { return driverPid_.load(); }

private:
    struct session;
    void commsThread(std::string exe, std::string key);
    void runSession(session& s);
    void stopDriver(session& s);
    void finish(session& s);
    std::uint64_t loFrequency() const;

    std::atomic<bool> running_{false};
    // Set by the destructor: the comms thread posts nothing more.
    std::atomic<bool> closing_{false};
    std::atomic<int> driverPid_{-1};
    std::thread thread_;
};

} // namespace vc
