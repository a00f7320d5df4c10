/*
 * Exchanges audio with JACK in a process callback on a JACK thread, which the calling thread
 * steers through shared members. record sets a target, the callback copies input until the count
 * reaches it, waitRecorded polls the two, and recording copies the result out. playTone sets up
 * the sine that the same callback writes. The free functions measure a tone in a vector of
 * samples.
 */
#include "jack_port_client.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace vc::test {

jackPortClient::jackPortClient(const char* name)
{
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) throw std::runtime_error("no JACK server");
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // Ports and callback are set up before activation, because process can run as soon as the
    // client is active and uses both ports.
    jack_set_process_callback(client_, &jackPortClient::process, this);
    if (jack_activate(client_) != 0) throw std::runtime_error("JACK client not activated");
}

jackPortClient::~jackPortClient()
{
    jack_deactivate(client_);
    jack_client_close(client_);
}

unsigned jackPortClient::rate() const { return jack_get_sample_rate(client_); }

std::vector<std::string> jackPortClient::ports(const std::string& pattern, unsigned long flags) const
{
    std::vector<std::string> names;
    const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags);
    if (!found) return names;
    for (const char** p = found; *p; ++p) names.emplace_back(*p);
    jack_free(found);
    return names;
}

void jackPortClient::record(const std::string& source, std::size_t samples)
{
    recordTarget_ = 0;
    recordedCount_ = 0;
    jack_connect(client_, source.c_str(), jack_port_name(in_));
    // The target rises only after the connect call, so filling does not begin before it; the cap
    // keeps the callback within recorded_.
    recordTarget_ = std::min(samples, capacity);
}

bool jackPortClient::waitRecorded(std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (recordedCount_.load() < recordTarget_.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<float> jackPortClient::recording() const
{
    return {recorded_.begin(), recorded_.begin() + static_cast<std::ptrdiff_t>(recordedCount_.load())};
}

void jackPortClient::playTone(const std::string& destination, double hz, float amplitude)
{
    playing_ = false;
    toneStep_ = 2 * std::numbers::pi * hz / rate();
    amplitude_ = amplitude;
    playing_ = true;
    jack_connect(client_, jack_port_name(out_), destination.c_str());
}

int jackPortClient::process(jack_nframes_t frames, void* user)
{
    auto* self = static_cast<jackPortClient*>(user);
    auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_, frames));
    auto* out = static_cast<float*>(jack_port_get_buffer(self->out_, frames));
    const std::size_t target = self->recordTarget_.load();
    std::size_t at = self->recordedCount_.load();
    if (at < target) {
        // The copy can end inside a block: with a target of 24000 and blocks of 1024 frames, the
        // 24th block gives only 448 samples.
        for (jack_nframes_t i = 0; i < frames && at < target; ++i) self->recorded_[at++] = in[i];
        self->recordedCount_.store(at);
    }
    for (jack_nframes_t i = 0; i < frames; ++i) {
        out[i] = self->playing_.load(std::memory_order_relaxed)
                     ? static_cast<float>(self->amplitude_ * std::sin(self->tonePhase_))
                     : 0.0f;
        // The phase carries over from block to block so that the sine has no jumps, and wrapping
        // keeps it small.
        self->tonePhase_ = std::fmod(self->tonePhase_ + self->toneStep_, 2 * std::numbers::pi);
    }
    return 0;
}

double toneFrequency(const std::vector<float>& s, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // A straight line between the two samples places the crossing: -0.25 followed by 0.75
            // puts it 0.25 after sample i - 1.
            const double at = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // The crossings enclose one period fewer than their count: 501 of them over 12000 samples at
    // 48000 Hz give 2000 Hz.
    return (crossings - 1) * rate / (last - first);
}

double toneAmplitude(const std::vector<float>& s)
{
    double sum = 0;
    for (float x : s) sum += double(x) * x;
    // The mean square of a sine is half its squared amplitude, so 0.125 gives 0.5.
    return s.empty() ? 0 : std::sqrt(2 * sum / static_cast<double>(s.size()));
}

} // namespace vc::test
