#pragma once
// The process-wide root of the engine's sound and MIDI setup. The front end
// makes it once: it publishes the sound devices the audio provider found as two
// lists, owns the device objects the audio streams attach to, keeps the
// microphone equalisation curve the voice modes apply, holds the settings
// folder and carries the MIDI controller support. Engine code reaches the
// first one made through getWireless.
//
// Requests run on the object's own strand. The voice modes sample the curve
// from their transceivers' strands, and MIDI input arrives on RtMidi's threads.
#include "core/audio/mic_equaliser.h"
#include "core/audio/midi_control.h"
#include "dsp/buffer/buff.h"
#include "frame/objects/async_collection.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "frame/objects/callback_slot.h"
#include "frame/objects/callbacks.h"
#include "frame/runtime/calib_line.h"
#include "frame/runtime/value_label_item.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

class audioDeviceTables;

class Wireless : public asyncObject {
public:
    // `strand` is the object's own. The first object made becomes the
    // process-wide one and publishes its device tables; a later one logs
    // "Wireless ctor called again" and works on its own lists.
    explicit Wireless(std::shared_ptr<syncTask> strand);
    // The process-wide one unregisters before anything goes, then its MIDI
    // inputs are closed, so no input thread reaches a dying object.
    ~Wireless() override;

    // Body of "Wireless.Init()": keeps `folder` as the settings folder (an
    // absolute path, or "" for none; anything else is refused and logged),
    // gives an empty DefaultMicEQ the flat nine-point curve, hooks the curve's
    // points and installs the MidiEnabled hook.
    void Init(std::string folder);
    // Body of "Wireless.Close()": shuts the audio provider down, as closeAudio does.
    void Close();
    // Body of "Wireless.SendMidi()": `length` bytes (1 to 3, others refused) of
    // the three to MIDI output port `deviceIndex`; nothing before MIDI was first
    // enabled or for an index outside the output ports.
    void SendMidi(int deviceIndex, int length, int byte0, int byte1, int byte2);

    // Appends an item and a device object for every provider entry not listed yet.
    void fillAudioDevices();

    // Any strand: n gains along the curve, gain i for i × 24000 / n Hz, from
    // the first nine points. Fewer than two points give a flat 1.
    buff<float> sampleMicEQ(int n) const;
    // Any strand: advances whenever the curve the gains come from changes, so
    // a mode knows to sample it again.
    int micCurveRevision() const;

    // Any thread: the folder text as accepted by Init ("" before).
    std::string settingsFolder() const;
    // Creates `relative` below the settings folder (see makeSettingsSubfolder).
    std::optional<std::filesystem::path> settingsSubfolder(std::string_view relative) const;

    // For tests and diagnostics: the MIDI ports, null before the first enable.
    const midiPortList* midiPorts() const noexcept { return midi_.ports(); }

    asyncCollection<ValueLabelItem> outputDevices;
    asyncCollection<ValueLabelItem> inputDevices;
    asyncPersistantCollection<calibLine> DefaultMicEQ;
    // Stored only: the engine never calls it.
    CallbackSlot<arrayCallback> PlotCplxF;
    asyncProperty<bool> MidiEnabled{false};
    asyncProperty<std::string> MidiDevices;
    // Called on the MIDI input threads, bypassing the update queue.
    CallbackSlot<midiCallback> MidiData;

private:
    void midiEnabledChanged();
    // Brings the equaliser up to the list's first nine points; the revision
    // advances only when they differ from those it holds.
    void syncCurve() const;

    mutable std::mutex curveLock_;
    mutable micEqualiser equaliser_;
    mutable std::mutex folderLock_;
    std::string settingsFolder_;
    bool registered_ = false;
    std::shared_ptr<audioDeviceTables> devices_;
    // Last, so it goes first: its inputs close before anything they reach.
    midiControl midi_;
};

// The process-wide Wireless, or null before one was made and once it has gone.
std::shared_ptr<Wireless> getWireless();

} // namespace vc
