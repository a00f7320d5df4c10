/*
 * Starts and stops the thread that talks to the driver program. startRadio checks the key and the
 * program path before it touches the thread, so a refusal leaves running_ false and logs the
 * reason. running_ is the request to run, and stopRadio and the destructor clear it before they
 * join.
 */
#include "radios/extdriver/rtl_tcp_radio.h"

#include <exception>
#include <system_error>

#include "frame/runtime/engine_log.h"
#include "radios/extdriver/driver_launch.h"

namespace vc {

RTLTCPRadio::RTLTCPRadio(std::shared_ptr<syncTask> strand) : Radio(std::move(strand))
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate = firstReceiverRate;
        r->adc = 0;
    }
}

RTLTCPRadio::~RTLTCPRadio()
{
    // Set before running_ is cleared, so a comms thread that sees the stop also sees the closing.
    closing_ = true;
    running_ = false;
    if (!thread_.joinable()) return;
    // A joinable thread left behind would end the process.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void RTLTCPRadio::startRadio()
{
    if (running_.load()) return;
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    const std::string exe = DriverExe.get();
    const std::string key = DriverKey.get();
    if (!validDriverKey(key)) {
        engineLog().error("extio driver key \"{}\" refused: 1 to {} of A-Z a-z 0-9 _ -", key, extDriverKeyMaxLength);
        return;
    }
    if (const std::string problem = driverExeProblem(exe); !problem.empty()) {
        engineLog().error("extio driver \"{}\" refused: {}", exe, problem);
        return;
    }
    // A thread that ended by itself (its driver died) is collected here.
    if (thread_.joinable()) thread_.join();
    // Set before the thread exists; set afterwards, commsThread could read false and end at once.
    running_ = true;
    thread_ = std::thread([this, exe, key] { commsThread(exe, key); });
}

void RTLTCPRadio::stopRadio()
{
    engineLog().info("extio stopping");
    running_ = false;
    try {
        if (thread_.joinable()) {
            // A thread cannot join itself, so this case goes to the log through the same handler
            // as a failed join.
            if (thread_.get_id() == std::this_thread::get_id())
                throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), "join");
            thread_.join();
        }
    } catch (const std::exception& e) {
        engineLog().error("## stop {}", e.what());
    } catch (...) {
        engineLog().error("## stop ??");
    }
    engineLog().info("extio stopped");
}

} // namespace vc
