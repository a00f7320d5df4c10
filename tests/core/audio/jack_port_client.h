#pragma once
// A small JACK client for the tests: records what another client plays on a
// port, or plays a tone into another client's port, on the server that
// JACK_DEFAULT_SERVER names.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vc::test {

class jackPortClient {
public:
    // Throws std::runtime_error when no server answers.
    explicit jackPortClient(const char* name);
    ~jackPortClient();
    jackPortClient(const jackPortClient&) = delete;
    jackPortClient& operator=(const jackPortClient&) = delete;

    unsigned rate() const;
    // Full names of the ports matching `pattern` (a regular expression) with `flags`.
    std::vector<std::string> ports(const std::string& pattern, unsigned long flags) const;

    // Records `samples` (at most 480000) samples from output port `source`.
    void record(const std::string& source, std::size_t samples);
    // Waits until the recording is complete; false on time-out.
    bool waitRecorded(std::chrono::milliseconds timeout) const;
    std::vector<float> recording() const;

    // Plays a sine of `hz` and `amplitude` into input port `destination`.
    void playTone(const std::string& destination, double hz, float amplitude);

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    static constexpr std::size_t capacity = 480000;
    std::vector<float> recorded_ = std::vector<float>(capacity); // allocated once: the process thread writes it
    std::atomic<std::size_t> recordTarget_{0};
    std::atomic<std::size_t> recordedCount_{0};
    std::atomic<bool> playing_{false};
    double toneStep_ = 0;
    double tonePhase_ = 0;
    float amplitude_ = 0;
};

// Frequency of a steady tone from its rising zero crossings (interpolated).
double toneFrequency(const std::vector<float>& samples, double rate);
// Amplitude of a steady tone from its RMS value.
double toneAmplitude(const std::vector<float>& samples);

} // namespace vc::test
