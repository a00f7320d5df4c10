#pragma once
// A provider without a sound system, for driving the rings, streams and devices
// with simulated time. Requests are queued like the real provider's and run in
// order by runJobs(); the test plays the sound library's part by calling the
// stream callbacks itself.
#include "core/audio/audio_provider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vc::test {

// Simulated monotonic clock shared by everything a test builds.
inline std::atomic<std::int64_t> simulatedNs{0};
inline std::int64_t simulatedClock() noexcept { return simulatedNs.load(); }
inline void advanceMs(double ms) { simulatedNs += static_cast<std::int64_t>(ms * 1e6); }

class fakeAudioProvider final : public AudioProvider {
public:
    // "None" plus `outputs` output entries ("out 1", ...) of `outputChannels`
    // channels and `inputs` input entries ("in 1", ...) at `inputRate`.
    fakeAudioProvider(int outputs, int inputs, int inputRate = 48000, int outputChannels = 2)
    {
        outputs_.push_back({0, "None", -1, 48000, 2});
        inputs_.push_back({0, "None", -1, 48000, 1});
        for (int i = 1; i <= outputs; ++i)
            outputs_.push_back({i, "out " + std::to_string(i), i - 1, 48000, outputChannels});
        for (int i = 1; i <= inputs; ++i) inputs_.push_back({i, "in " + std::to_string(i), i - 1, inputRate, 1});
        outStreams_.resize(outputs_.size());
        inStreams_.resize(inputs_.size());
    }

    // As the real provider does, Close ends every stream; here that also lets go of
    // the devices the streams hold, which hold this provider in turn.
    void Close() override
    {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard guard(lock_);
            dropped.swap(jobs_);
        }
        for (auto& s : outStreams_) s = {};
        for (auto& s : inStreams_) s = {};
    }

    // The next this many open requests fail, as a device that has gone would.
    int failOpens = 0;

    void OpenOutput(int index, std::shared_ptr<AudioProducer> producer) override
    {
        queue([this, index, producer] {
            auto& s = outStreams_[index];
            if (index == 0) return;
            if (s.tag) {
                record("refused out " + std::to_string(index));
                return;
            }
            if (failOpens > 0) {
                --failOpens;
                record("failed out " + std::to_string(index));
                producer->streamOpenFailed();
                return;
            }
            s = {++lastTag_, producer, nullptr, false};
            record("open out " + std::to_string(index));
        });
    }

    void OpenInput(int index, std::shared_ptr<AudioConsumer> consumer) override
    {
        queue([this, index, consumer] {
            auto& s = inStreams_[index];
            if (index == 0) return;
            if (s.tag) {
                record("refused in " + std::to_string(index));
                return;
            }
            s = {++lastTag_, nullptr, consumer, false};
            record("open in " + std::to_string(index));
        });
    }

    void CloseOutput(int index, audioStreamTag tag) override
    {
        queue([this, index, tag] { close(outStreams_[index], tag, "out " + std::to_string(index)); });
    }
    void CloseInput(int index, audioStreamTag tag) override
    {
        queue([this, index, tag] { close(inStreams_[index], tag, "in " + std::to_string(index)); });
    }

    // Runs the queued requests in order (and those they queue).
    void runJobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(lock_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.erase(jobs_.begin());
            }
            job();
        }
    }

    // One output callback; -1 when entry `index` has no running stream. A
    // callback that aborts stops the stream; finishOutput() then reports the end
    // the way the sound library does, a little later.
    int callOutput(int index, float* out, int frames, double time = 0)
    {
        auto& s = outStreams_[index];
        if (!s.tag || s.stopped) return -1;
        const int r = s.producer->produce(out, frames, time);
        if (r == audioAbort) s.stopped = true;
        return r;
    }
    int callInput(int index, const float* in, int frames)
    {
        auto& s = inStreams_[index];
        if (!s.tag || s.stopped) return -1;
        const int r = s.consumer->consume(in, frames, 0);
        if (r == audioAbort) s.stopped = true;
        return r;
    }
    void finishOutput(int index)
    {
        auto& s = outStreams_[index];
        if (s.tag && s.stopped) s.producer->streamFinished(s.tag);
    }
    void finishInput(int index)
    {
        auto& s = inStreams_[index];
        if (s.tag && s.stopped) s.consumer->streamFinished(s.tag);
    }
    // Output callbacks until the stream stops, then its end report.
    bool outputRunning(int index) const { return outStreams_[index].tag && !outStreams_[index].stopped; }
    bool inputRunning(int index) const { return inStreams_[index].tag && !inStreams_[index].stopped; }
    audioStreamTag outputTag(int index) const { return outStreams_[index].tag; }

    std::vector<std::string> events() const
    {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    struct stream {
        audioStreamTag tag = 0;
        std::shared_ptr<AudioProducer> producer;
        std::shared_ptr<AudioConsumer> consumer;
        bool stopped = false;
    };

    void queue(std::function<void()> job)
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    void record(std::string e)
    {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(e));
    }
    void close(stream& s, audioStreamTag tag, const std::string& what)
    {
        if (!s.tag || s.tag != tag) {
            record("stale close " + what);
            return;
        }
        s = {};
        record("close " + what);
    }

    mutable std::mutex lock_;
    std::vector<std::function<void()>> jobs_;
    std::vector<std::string> events_;
    std::vector<stream> outStreams_;
    std::vector<stream> inStreams_;
    audioStreamTag lastTag_ = 0;
};

} // namespace vc::test
