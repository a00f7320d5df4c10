#include "core/audio/audio_output_device.h"

#include "core/audio/audio_provider.h"
#include "core/audio/audio_ring.h"
#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vc {

namespace {
bool holds(const std::vector<std::shared_ptr<audioIO>>& set, const audioIO* io)
{
    return std::any_of(set.begin(), set.end(), [io](const auto& p) { return p.get() == io; });
}
} // namespace

AudioOutputDevice::AudioOutputDevice(std::string name, int listIndex, int rate, int channels,
                                     std::shared_ptr<AudioProvider> provider)
    : name_(std::move(name)), listIndex_(listIndex), rate_(rate), channels_(channels), provider_(std::move(provider))
{
    for (auto& s : sets_) s.reserve(maxStreams);
    wanted_.reserve(maxStreams);
    playing_.reserve(maxStreams);
}

// A fixed-size lock-free queue does not destroy what it still holds. No
// callback runs here: an open stream would hold the device.
AudioOutputDevice::~AudioOutputDevice()
{
    letGo_.consume_all([](std::shared_ptr<audioIO>& io) { io.reset(); });
}

void AudioOutputDevice::addStream(std::shared_ptr<audioIO> io)
{
    if (!io) return;
    {
        std::lock_guard guard(strandLock_);
        if (holds(wanted_, io.get())) return;
        if (wanted_.size() >= maxStreams) {
            engineLog().error("audio device {} has no room for another stream", name_);
            return;
        }
        wanted_.push_back(std::move(io));
        publish();
    }
    openStream();
}

void AudioOutputDevice::removeStream(const std::shared_ptr<audioIO>& io)
{
    std::lock_guard guard(strandLock_);
    auto found = std::find(wanted_.begin(), wanted_.end(), io);
    if (found == wanted_.end()) return;
    wanted_.erase(found);
    publish();
}

void AudioOutputDevice::publish()
{
    letGo_.consume_all([](std::shared_ptr<audioIO>& io) { io.reset(); });
    // Within the reserved capacity the copy allocates nothing.
    ringSet& back = sets_[back_];
    for (const auto& io : wanted_) back.push_back(io);
    back_ = middle_.exchange(static_cast<std::uint8_t>(back_ | fresh), std::memory_order_acq_rel) & 3;
    // The set handed back is an older one: its rings are dropped here, on the
    // strand, and no stale set keeps a removed ring alive.
    sets_[back_].clear();
    members_.store(wanted_.size());
}

void AudioOutputDevice::openStream() noexcept
{
    if (members_.load() > 0 && open_.exchange(1) == 0) provider_->OpenOutput(listIndex_, shared_from_this());
}

void AudioOutputDevice::adopt(const ringSet& latest) noexcept
{
    // Rings no longer wanted are let go of (another device may play them now)
    // and handed back; new ones join at the end, the others keep their order.
    auto kept = playing_.begin();
    for (auto& io : playing_) {
        if (holds(latest, io.get())) {
            if (&*kept != &io) *kept = std::move(io);
            ++kept;
            continue;
        }
        io->releaseRenderer(this);
        letGo_.push(std::move(io)); // when that queue is full the reference is dropped here after all
    }
    playing_.erase(kept, playing_.end());
    for (const auto& io : latest)
        if (!holds(playing_, io.get())) playing_.push_back(io);
}

int AudioOutputDevice::produce(float* out, int frames, double time) noexcept
{
    if (!out) return audioContinue;
    if (middle_.load(std::memory_order_relaxed) & fresh) {
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3;
        adopt(sets_[front_]);
    }
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    if (playing_.empty()) {
        std::memset(out, 0, samples * sizeof(float));
        return audioAbort;
    }
    bool wrote = false;
    for (const auto& io : playing_) {
        if (!io->claimRenderer(this)) continue; // still played by the device it comes from
        io->render(out, frames, time, wrote, channels_);
        wrote = true;
    }
    if (!wrote) std::memset(out, 0, samples * sizeof(float));
    return audioContinue;
}

void AudioOutputDevice::streamFinished(audioStreamTag stream) noexcept
{
    // No callback runs now: other devices may play these rings meanwhile.
    for (const auto& io : playing_) io->releaseRenderer(this);
    std::fputs("op sf\r\n", stdout);
    std::fflush(stdout);
    provider_->CloseOutput(listIndex_, stream);
    open_.store(0);
    // Rings added while the stream was running down would otherwise wait for an
    // open that nobody asks for.
    openStream();
}

void AudioOutputDevice::streamOpenFailed() noexcept { open_.store(0); }

} // namespace vc
