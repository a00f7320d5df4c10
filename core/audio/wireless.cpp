#include "core/audio/wireless.h"

#include "core/audio/audio_device_registry.h"
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_provider.h"
#include "core/audio/wireless_settings.h"
#include "frame/runtime/engine_log.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace vc {

namespace {

// The process-wide instance. MIDI input threads read it under the shared lock
// for exactly as long as they call its MidiData, and the instance's destructor
// clears it under the exclusive lock first thing, so an input thread never
// reaches an object being destroyed and never holds one alive (which would
// make it the thread that destroys the object and closes its own port).
struct instanceRegistry {
    std::shared_mutex lock;
    Wireless* instance = nullptr;
};

instanceRegistry& registry()
{
    // Never destroyed: input threads may still run while statics are torn down.
    static auto* r = new instanceRegistry;
    return *r;
}

void deliverMidi(const midiEvent& e)
{
    auto& r = registry();
    std::shared_lock guard(r.lock);
    if (r.instance != nullptr) r.instance->MidiData(e.kind, e.a, e.b, e.c);
}

bool samePoint(const micEqualiser::point& a, const micEqualiser::point& b) noexcept
{
    // Bitwise, so that a NaN the front end stored compares equal to itself.
    return std::bit_cast<std::uint32_t>(a.frequency) == std::bit_cast<std::uint32_t>(b.frequency) &&
           std::bit_cast<std::uint32_t>(a.gain) == std::bit_cast<std::uint32_t>(b.gain);
}

} // namespace

Wireless::Wireless(std::shared_ptr<syncTask> strand)
    : asyncObject(std::move(strand)), devices_(std::make_shared<audioDeviceTables>(getAudioProvider())),
      midi_(deliverMidi)
{
    fillAudioDevices();
    // Registered last: a constructor that threw would leave no registration
    // behind. An instance no longer owned is on its way out (released on some
    // worker a moment ago), so a new one takes its place rather than being
    // refused for the microseconds until its destructor withdraws it.
    {
        auto& r = registry();
        std::unique_lock guard(r.lock);
        if (r.instance == nullptr || r.instance->weak_from_this().expired()) {
            r.instance = this;
            registered_ = true;
        }
    }
    if (registered_)
        publishAudioDevices(devices_);
    else
        engineLog().error("Wireless ctor called again");
}

Wireless::~Wireless()
{
    if (!registered_) return;
    {
        auto& r = registry();
        std::unique_lock guard(r.lock);
        if (r.instance == this) r.instance = nullptr;
    }
    withdrawAudioDevices(devices_.get());
}

std::shared_ptr<Wireless> getWireless()
{
    auto& r = registry();
    std::shared_lock guard(r.lock);
    if (r.instance == nullptr) return nullptr;
    // Empty while the instance is being made or destroyed.
    return std::static_pointer_cast<Wireless>(r.instance->weak_from_this().lock());
}

void Wireless::fillAudioDevices()
{
    const auto& provider = devices_->provider();
    const auto& inputs = provider->inputDevices();
    for (std::size_t k = inputDevices.size(); k < inputs.size(); ++k)
        inputDevices.add(std::make_shared<ValueLabelItem>(strand(), static_cast<std::int32_t>(k), inputs[k].name));
    const auto& outputs = provider->outputDevices();
    for (std::size_t k = outputDevices.size(); k < outputs.size(); ++k)
        outputDevices.add(std::make_shared<ValueLabelItem>(strand(), static_cast<std::int32_t>(k), outputs[k].name));
}

void Wireless::Init(std::string folder)
{
    if (acceptableSettingsFolder(folder)) {
        std::lock_guard guard(folderLock_);
        settingsFolder_ = std::move(folder);
    } else {
        engineLog().error("settings folder {} refused", folder);
    }

    if (DefaultMicEQ.size() == 0) {
        for (const auto& p : micEqualiser::defaultCurve()) {
            auto line = std::make_shared<calibLine>(strand());
            line->inp.set(p.frequency, true);
            line->outp.set(p.gain, true);
            DefaultMicEQ.add(std::move(line));
        }
    }

    // The hooks keep the revision moving as points change; syncCurve also runs
    // on every read, for list changes that no point hook sees.
    const std::weak_ptr<const Wireless> self = std::static_pointer_cast<const Wireless>(weak_from_this().lock());
    auto changed = [self] {
        if (const auto w = self.lock()) w->syncCurve();
    };
    std::size_t hooked = 0;
    for (const auto& line : DefaultMicEQ.items()) {
        if (!line) continue;
        line->inp.onSet(changed);
        line->outp.onSet(changed);
        if (++hooked == micEqualiser::usedPoints) break;
    }
    syncCurve();

    MidiEnabled.onSet([this] { midiEnabledChanged(); });
}

void Wireless::Close() { getAudioProvider()->Close(); }

void Wireless::SendMidi(int deviceIndex, int length, int byte0, int byte1, int byte2)
{
    midi_.sendMidi(deviceIndex, length, byte0, byte1, byte2);
}

void Wireless::midiEnabledChanged()
{
    if (auto names = midi_.setEnabled(MidiEnabled.get())) MidiDevices.set(std::move(*names), true);
}

void Wireless::syncCurve() const
{
    std::vector<micEqualiser::point> now;
    for (const auto& line : DefaultMicEQ.items()) {
        if (!line) continue;
        now.push_back({static_cast<float>(line->inp.get()), static_cast<float>(line->outp.get())});
        if (now.size() == micEqualiser::usedPoints) break;
    }
    std::lock_guard guard(curveLock_);
    const auto held = equaliser_.points();
    const bool same = held->size() == now.size() && std::equal(now.begin(), now.end(), held->begin(), samePoint);
    if (!same) equaliser_.setPoints(std::move(now));
}

buff<float> Wireless::sampleMicEQ(int n) const
{
    syncCurve();
    return equaliser_.sample(n);
}

int Wireless::micCurveRevision() const
{
    syncCurve();
    return equaliser_.revision();
}

std::string Wireless::settingsFolder() const
{
    std::lock_guard guard(folderLock_);
    return settingsFolder_;
}

std::optional<std::filesystem::path> Wireless::settingsSubfolder(std::string_view relative) const
{
    return makeSettingsSubfolder(settingsFolder(), relative);
}

} // namespace vc
