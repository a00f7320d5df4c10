/*
 * Plays the part of the sound library by keeping one locked entry per device index, where tag 0
 * means that no stream is open. An open stores the callback object under a fresh tag, and the
 * thread of that index then finds it in step and calls it outside the lock. When a callback
 * returns audioAbort the entry goes quiet and streamFinished is told the tag, but the entry stays
 * taken until a close with that same tag frees it. Index 0, "None", has an entry but no thread, so
 * nothing would call a stream opened there.
 */
#pragma once
// A provider whose streams run on real threads, for the concurrency tests: one
// sound thread per entry calls the stream's producer or consumer while the
// stream runs, stops it when a callback aborts and then reports the end, as the
// sound library does. Requests take effect at once.
#include "core/audio/audio_provider.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vc::test {

class threadedStubProvider final : public AudioProvider {
public:
    threadedStubProvider(int outputs, int inputs)
    {
        outputs_.push_back({0, "None", -1, 48000, 2});
        inputs_.push_back({0, "None", -1, 48000, 1});
        for (int i = 1; i <= outputs; ++i) outputs_.push_back({i, "out", i - 1, 48000, 2});
        for (int i = 1; i <= inputs; ++i) inputs_.push_back({i, "in", i - 1, 48000, 1});
        // An entry holds a mutex and cannot be moved, so the vectors keep pointers. They are
        // filled before the first thread starts and not resized afterwards.
        for (std::size_t i = 0; i < outputs_.size(); ++i) outs_.push_back(std::make_unique<entry>());
        for (std::size_t i = 0; i < inputs_.size(); ++i) ins_.push_back(std::make_unique<entry>());
        for (std::size_t i = 1; i < outputs_.size(); ++i) threads_.emplace_back([this, i] { runOutput(*outs_[i]); });
        for (std::size_t i = 1; i < inputs_.size(); ++i) threads_.emplace_back([this, i] { runInput(*ins_[i]); });
    }
    ~threadedStubProvider() override { Close(); }

    // The joinable test allows repeated calls: the tests call this and the destructor does so
    // again. It must not run on a sound thread, which cannot join itself.
    void Close() override
    {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    void OpenOutput(int index, std::shared_ptr<AudioProducer> producer) override
    {
        entry& e = *outs_[index];
        std::lock_guard guard(e.lock);
        if (e.tag) return; // refused: already has a stream
        e.producer = std::move(producer);
        // Inputs and outputs draw from one counter that starts at 1, so two streams do not share a
        // tag and 0 stays free to mean "none".
        e.tag = ++lastTag_;
        ++opens;
    }
    void OpenInput(int index, std::shared_ptr<AudioConsumer> consumer) override
    {
        entry& e = *ins_[index];
        std::lock_guard guard(e.lock);
        if (e.tag) return;
        e.consumer = std::move(consumer);
        e.tag = ++lastTag_;
        ++opens;
    }
    void CloseOutput(int index, audioStreamTag tag) override { close(*outs_[index], tag); }
    void CloseInput(int index, audioStreamTag tag) override { close(*ins_[index], tag); }

    // Stays true for a stream that has aborted but is not yet closed.
    bool running(bool output, int index)
    {
        entry& e = output ? *outs_[index] : *ins_[index];
        std::lock_guard guard(e.lock);
        return e.tag != 0;
    }

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> callbacks{0};

private:
    struct entry {
        std::mutex lock;
        audioStreamTag tag = 0;
        bool stopped = false;
        std::shared_ptr<AudioProducer> producer;
        std::shared_ptr<AudioConsumer> consumer;
    };

    void close(entry& e, audioStreamTag tag)
    {
        std::lock_guard guard(e.lock);
        // A late close is ignored: if stream 5 was closed and stream 6 opened on the same index,
        // closing 5 again leaves 6 alone.
        if (!e.tag || e.tag != tag) return;
        e.tag = 0;
        e.stopped = false;
        e.producer.reset();
        e.consumer.reset();
        ++closes;
    }

    // One callback of a running stream, or a pause while there is none.
    template <class Call>
    void step(entry& e, Call call)
    {
        // Local copies let the callback run without the lock, so it may open or close streams
        // itself, and keep the object alive if the entry is closed meanwhile.
        audioStreamTag tag;
        std::shared_ptr<AudioProducer> producer;
        std::shared_ptr<AudioConsumer> consumer;
        {
            std::lock_guard guard(e.lock);
            tag = e.stopped ? 0 : e.tag;
            producer = e.producer;
            consumer = e.consumer;
        }
        if (!tag) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return;
        }
        ++callbacks;
        if (call(producer.get(), consumer.get()) == audioAbort) {
            {
                std::lock_guard guard(e.lock);
                e.stopped = true;
            }
            if (producer) producer->streamFinished(tag);
            if (consumer) consumer->streamFinished(tag);
        }
    }

    void runOutput(entry& e)
    {
        // 256 frames of two channels; the mono input below needs 256 values for as many frames.
        std::vector<float> out(512);
        while (!stop_) step(e, [&](AudioProducer* p, AudioConsumer*) { return p->produce(out.data(), 256, 0); });
    }
    void runInput(entry& e)
    {
        // A constant non-zero signal lets a reader tell microphone samples from silence.
        std::vector<float> in(256, 0.125f);
        while (!stop_) step(e, [&](AudioProducer*, AudioConsumer* c) { return c->consume(in.data(), 256, 0); });
    }

    std::vector<std::unique_ptr<entry>> outs_;
    std::vector<std::unique_ptr<entry>> ins_;
    std::atomic<audioStreamTag> lastTag_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace vc::test
