/*
 * Runs an HPSDR board over UDP: it sends the command packets that configure and start the board
 * and turns the datagrams coming back into receiver samples, wideband data and status. startRadio
 * opens the socket, sends the setup packets with gaps between them and sends the run command last.
 * From then on handlePacket sorts each datagram and passes it to its handler. Arriving microphone
 * datagrams serve as the clock for repeating commands, which is how changed frequencies, gain and
 * rate reach the board. Byte layouts are left to the p2 functions.
 */
#include "radios/hpsdr2/hpsdr_np_radio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/radio/frequency_arithmetic.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

// Keeps a flood of unwanted datagrams from flooding the log as well.
constexpr std::uint64_t logEveryNthDrop = 1000;
constexpr auto packetGap = std::chrono::milliseconds(2);
// Upper limit on waiting for a packet to leave, so a stalled network cannot block a start for
// good.
constexpr auto sendWaitLimit = std::chrono::milliseconds(100);
constexpr std::int32_t widebandReport = 200;
constexpr std::int32_t microphoneCycle = 32;
constexpr std::int32_t ddcSpecificAt = 15;

// A DDC-specific entry carries the rate in kHz in 16 bits.
bool supportedRate(std::int32_t rate) { return rate / 1000 >= 1 && rate / 1000 <= 0xFFFF; }

// dB of receive scale; beyond this a front-end gain would scale samples past a float.
double scaleOfGain(std::int32_t gain) { return std::pow(10.0, -std::clamp(gain, -150, 150) / 20.0); }

// The size is not checked at run time: the buffer must hold at least N bytes, as those of the
// senders below do by being created with the same constant.
template <std::size_t N>
std::span<std::uint8_t, N> bytesOf(buff<char>& b)
{
    return std::span<std::uint8_t, N>(reinterpret_cast<std::uint8_t*>(b.data()), N);
}

// fetch_add returns the count before this drop, so the first one is logged, then the 1001st, and
// so on. Relaxed order is enough for a counter that guards no other data.
void logDrop(std::atomic<std::uint64_t>& counter, const char* what, std::size_t size, const std::string& from)
{
    const std::uint64_t seen = counter.fetch_add(1, std::memory_order_relaxed);
    if (seen % logEveryNthDrop == 0)
        engineLog().error("HpsdrNpRadio: {} datagram of {} bytes from {} dropped, {} so far", what, size, from, seen + 1);
}

} // namespace

HpsdrNpRadio::HpsdrNpRadio(std::shared_ptr<syncTask> strand) : Radio(std::move(strand))
{
    // These are only the choices offered to a client; onSampleRateChanged accepts other rates too.
    for (const auto& [rate, label] : {std::pair{48000, "48k"}, std::pair{96000, "96k"}, std::pair{192000, "192k"},
                                      std::pair{384000, "384k"}, std::pair{768000, "768k"}, std::pair{1536000, "1536k"}})
        SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), rate, label));
    widebandBuffer = buff<float>(2048, 0.0f);
    widebandFill = buff<float>(2048, 0.0f);
    // Both SampleRate and the receivers must agree with lastRate_, and this handler keeps them so.
    SampleRate.onSet([this] { onSampleRateChanged(); });
    // There from the start, so that transceivers added before the first start
    // are given it: the allocation places transceivers only on receivers that exist.
    addReceiver(firstReceiverFrequency);
}

// Closes the socket object explicitly, so that the end of reception does not depend on who else
// holds comms_.
HpsdrNpRadio::~HpsdrNpRadio() { comms_->close(); }

// ---- values in use -------------------------------------------------------

std::int32_t HpsdrNpRadio::clockHz() const
{
    const std::int32_t v = clockFrequency.get();
    if (v >= 2) return goodClock_ = v;
    // Zones and phase words divide by it.
    if (badClock_.firstSight(v)) engineLog().error("HpsdrNpRadio: clockFrequency {} refused, using {}", v, goodClock_);
    return goodClock_;
}

// The board attenuates from its maximum gain downwards. With maxRxRFGain 20, an rxGain of 5 gives
// 15 dB, while -20 would need 40 dB and gets 31. The difference is taken in 64 bits because two
// int32 extremes would overflow.
std::uint8_t HpsdrNpRadio::attenuator() const
{
    const std::int32_t gain = rxGain.get();
    const std::int64_t a = std::int64_t{maxRxRFGain.get()} - gain;
    const auto byte = static_cast<std::uint8_t>(std::clamp<std::int64_t>(a, 0, 31));
    if (byte != a && badGain_.firstSight(gain))
        engineLog().error("HpsdrNpRadio: rxGain {} outside the attenuator's 0..31 dB below maxRxRFGain {}, attenuating {} dB",
                          gain, maxRxRFGain.get(), byte);
    return byte;
}

// Works back from the attenuation really sent, not from rxGain. In the example of 20 and -20 the
// gain in effect is -11, and scaling by -20 would show wrong levels.
std::int32_t HpsdrNpRadio::appliedGain() const
{
    const std::int64_t g = std::int64_t{maxRxRFGain.get()} - attenuator();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(g, -1000, 1000));
}

// Takes the front-end gain out of the samples again, so a signal keeps its level when rxGain
// changes: 20 dB of gain multiplies by 0.1.
double HpsdrNpRadio::sampleScale() const { return (1.0 / 2147483647.0) * scaleOfGain(appliedGain()); }

// All receivers share one rate. Nothing is sent from here; the next DDC-specific packet carries
// the new rate.
void HpsdrNpRadio::onSampleRateChanged()
{
    const std::int32_t rate = SampleRate.get();
    if (!supportedRate(rate)) {
        engineLog().error("HpsdrNpRadio: sample rate {} refused, keeping {}", rate, lastRate_);
        // Puts the old rate back so that the property shows what the receivers really use.
        SampleRate.set(lastRate_, false);
        return;
    }
    // lastRate_ holds only rates that passed the check, which is why sendDdcSpecific can narrow it
    // to 16 bits of kHz.
    lastRate_ = rate;
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate.store(rate);
}

// ---- start and stop ------------------------------------------------------

void HpsdrNpRadio::prepareFirstStart()
{
    // Throws boost::system::system_error for a text that is no IPv4 address.
    board_ = boost::asio::ip::make_address_v4(ipAddress.get());
    // The numeric form is what handlePacket compares each sender with.
    boardNumber_ = board_.to_uint();
    if (vtrxs().empty()) addVtrx(firstVtrxFrequency, 0, 0);
    nyquistFrequency = static_cast<double>(clockHz() / 2);
}

// May throw for a bad address or a socket error, in both cases before anything is sent or running_
// is set. The socket stays open across stops, so a restart only repeats the packets.
void HpsdrNpRadio::startRadio()
{
    if (!startedOnce_) prepareFirstStart();
    if (!open_) {
        // The datagram task holds the radio while it runs, so `this` is alive.
        const std::error_code error = comms_->open(
            [this](buff<char> d, boost::asio::ip::udp::endpoint from) { handlePacket(d, from); }, weak_from_this(),
            receiveBufferBytes);
        if (error) throw std::system_error(error, "HpsdrNpRadio: socket");
        open_ = true;
    }
    // The board restarts its counts: each DDC's first datagram sets its sequence.
    ddcSynced_ = 0;
    // The board has to know its setup before it is told to run, so the run command waits until
    // these three packets are out.
    sendGeneral();
    gapAfterSend(2);
    sendDdcSpecific();
    gapAfterSend(1);
    sendDucSpecific();
    gapAfterSend(1);
    // Must come before sendHighPriority, which puts the current run state into its packet.
    running_.store(true, std::memory_order_release);
    sendHighPriority();
    // Set last, so that an exception above leaves the first-start work to be done again.
    startedOnce_ = true;
}

// Blocks the caller. A start calls it three times for 4, 2 and 2 ms of gap, plus up to 100 ms each
// if packets are slow to leave.
void HpsdrNpRadio::gapAfterSend(int gaps)
{
    // The gap is the board's: it counts from the packet leaving, not from its
    // hand-over to the network thread, which may send it late.
    const auto limit = std::chrono::steady_clock::now() + sendWaitLimit;
    // Polls every 50 microseconds and goes on after the limit even if something is still pending.
    while (comms_->sendsToPending() != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    for (int k = 0; k < gaps; ++k) std::this_thread::sleep_for(packetGap);
}

// The flag is cleared first so that the packet tells the board to stop. The socket is left open
// for the next start.
void HpsdrNpRadio::stopRadio()
{
    running_.store(false, std::memory_order_release);
    sendHighPriority();
}

// A receiver's place in the list is its DDC number, by which decodeRxPacket finds it.
void HpsdrNpRadio::addReceiver(std::int64_t frequency)
{
    if (receivers.size() >= static_cast<std::size_t>(p2::maxReceivers)) {
        engineLog().error("HpsdrNpRadio: receiver {} refused, the board streams {}", receivers.size() + 1,
                          p2::maxReceivers);
        return;
    }
    // Taken before the append, when the size still equals the index of the new receiver.
    const auto index = static_cast<std::int32_t>(receivers.size());
    // A null result means nothing was added, and there is nothing to set up.
    if (hwReceiver* r = receivers.append(frequency)) {
        r->sampleRate.store(lastRate_);
        r->radioWord1 = index;
    }
}

// ---- command packets -----------------------------------------------------

void HpsdrNpRadio::send(buff<char> packet, std::uint16_t port)
{
    comms_->sendTo(std::move(packet), {board_, port});
}

void HpsdrNpRadio::sendGeneral()
{
    buff<char> p(p2::generalBytes);
    p2::writeGeneral(bytesOf<p2::generalBytes>(p));
    send(std::move(p), p2::generalPort);
}

void HpsdrNpRadio::sendDucSpecific()
{
    buff<char> p(p2::ducSpecificBytes);
    p2::writeDucSpecific(bytesOf<p2::ducSpecificBytes>(p));
    send(std::move(p), p2::ducSpecificPort);
}

void HpsdrNpRadio::sendDdcSpecific()
{
    buff<char> p(p2::ddcSpecificBytes);
    // Every enabled DDC has its entry, also one added beyond maxHwReceivers.
    const int n = static_cast<int>(receivers.size());
    // With maxHwReceivers at 2 and three receivers, three entries are written; with 4 and three
    // receivers, four are written and three enabled.
    const int entries = std::clamp(std::max(maxHwReceivers.get(), n), 0, p2::maxDdcEntries);
    p2::writeDdcSpecific(bytesOf<p2::ddcSpecificBytes>(p), n, entries,
                         static_cast<std::uint16_t>(lastRate_ / 1000));
    send(std::move(p), p2::ddcSpecificPort);
}

// Carries everything that changes while running: run state, frequencies and attenuation. It is
// built from the current values each time, so sending it again is harmless and replaces a packet
// lost on the way.
void HpsdrNpRadio::sendHighPriority()
{
    const std::int32_t clock = clockHz();
    const std::size_t n = receivers.size();
    // Stands in for DDCs without a receiver and also supplies the separate phase word further
    // down.
    const std::int64_t first = n > 0 ? receivers[0].frequency.load() : firstReceiverFrequency;
    const int entries = std::clamp(maxHwReceivers.get(), 0, p2::maxDdcEntries);
    std::array<std::uint32_t, p2::maxDdcEntries> words{};
    const std::size_t count = std::max(static_cast<std::size_t>(entries), n);
    // With two receivers and four entries, words 0 and 1 are their own and words 2 and 3 repeat
    // receiver 0. The bound on words.size() protects the array if the list were longer.
    for (std::size_t i = 0; i < count && i < words.size(); ++i)
        words[i] = p2::phaseWord(i < n ? receivers[i].frequency.load() : first, clock);
    buff<char> p(p2::highPriorityBytes);
    p2::writeHighPriority(bytesOf<p2::highPriorityBytes>(p), running(),
                          std::span<const std::uint32_t>(words.data(), std::min(count, words.size())),
                          p2::phaseWord(first, clock), attenuator());
    send(std::move(p), p2::highPriorityPort);
}

// ---- receive -------------------------------------------------------------

void HpsdrNpRadio::handlePacket(const buff<char>& datagram, const boost::asio::ip::udp::endpoint& from)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
    // Only an IPv4 sender has a number to compare with boardNumber_; others are passed as 0.
    const std::uint32_t address = from.address().is_v4() ? from.address().to_v4().to_uint() : 0;
    const p2::datagram d = p2::classify(bytes, datagram.size(), address, from.port(), boardNumber_);
    switch (d.what) {
    case p2::kind::foreign:
        logDrop(foreign_, "foreign", datagram.size(), from.address().to_string());
        return;
    case p2::kind::tooShort:
        logDrop(short_, "short", datagram.size(), std::to_string(from.port()));
        return;
    case p2::kind::status:
        adcOvl.set(p2::adcOverload(bytes), true);
        return;
    case p2::kind::microphone:
        countMicrophone();
        return;
    case p2::kind::wideband:
        handleWideband(bytes, d.sequence);
        return;
    case p2::kind::ddc:
        decodeRxPacket(bytes, d.ddc, d.sequence);
        return;
    case p2::kind::ignored:
        return;
    }
}

// The sound data is not used, only its steady arrival. The 16th datagram of a cycle repeats the
// DDC setup and the 32nd the high-priority packet, which spreads the two apart. When no microphone
// data arrives, nothing is repeated from here.
void HpsdrNpRadio::countMicrophone()
{
    const std::int32_t c = microphoneCount_;
    if (c == ddcSpecificAt) sendDdcSpecific();
    microphoneCount_ = c + 1;
    if (c >= microphoneCycle - 1) {
        microphoneCount_ = 0;
        sendHighPriority();
    }
}

void HpsdrNpRadio::decodeRxPacket(const std::uint8_t* bytes, int r, std::uint32_t sequence)
{
    hwReceiver* rec = receivers.find(r);
    // Data for a DDC without a receiver is dropped before it touches the counters.
    if (rec == nullptr) return;
    ddc_.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t bit = 1u << r;
    // In uint32, 0xFFFFFFFF -> 0 is in order.
    const auto expected = static_cast<std::uint32_t>(rec->sequence);
    // Counts breaks in the order, not lost datagrams: expecting 10 and getting 13 adds one error,
    // and 14 is expected next. The first datagram after a start only sets the sequence.
    if ((ddcSynced_ & bit) != 0 && sequence != expected) {
        const std::int32_t v = ep6SeqErrors.get();
        // Stops at the int32 maximum instead of overflowing.
        if (v < std::numeric_limits<std::int32_t>::max()) ep6SeqErrors.set(v + 1, true);
    }
    ddcSynced_ |= bit;
    rec->sequence = static_cast<std::int32_t>(sequence + 1u);

    const double scale = sampleScale();
    // Below the Nyquist frequency (and in every even zone) the board's I is our Q.
    const bool swap = (nyquistZone(rec->frequency.load(), clockHz()) & 1) == 0;
    // Keeps the place in the datagram between calls of the lambda: if asked for 100 samples and
    // then 60, the second call starts at sample 100.
    int position = 0;
    fillRxBufferDirect(
        [&](complexf* out, std::int32_t k) {
            const int done = p2::convertDdc(bytes, position, k, scale, swap, out);
            // Fills whatever the datagram could not supply with zeros, so the receive buffer never
            // shows old contents.
            std::fill(out + done, out + k, complexf(0.0f, 0.0f));
            position += k;
        },
        p2::ddcSamples, r);
}

// Collects four consecutive datagrams into one block and keeps a peak for the ADC meter.
void HpsdrNpRadio::handleWideband(const std::uint8_t* bytes, std::uint32_t sequence)
{
    const auto scale = static_cast<float>(std::ldexp(1.0, -23) * scaleOfGain(appliedGain()));
    // The low two bits of the sequence choose the quarter, so sequence 6 goes to quarter 2 and a
    // repeated datagram only overwrites its own place.
    const std::uint32_t first = (sequence & 3u) * static_cast<std::uint32_t>(p2::widebandSamples);
    if (widebandFill.size() < first + p2::widebandSamples) widebandFill = buff<float>(2048, 0.0f);
    float* fill = widebandFill.data() + first;
    for (int k = 0; k < p2::widebandSamples; ++k) {
        const std::int32_t v = p2::widebandSample(bytes, k);
        // The peak is taken from the raw value, so the meter shows the ADC's load regardless of
        // the gain. In int32 the negation of -32768 is valid and gives 32768, a peak of exactly 1.
        widebandPeak_ = std::max(widebandPeak_, v < 0 ? -v : v);
        fill[k] = static_cast<float>(v) * scale;
    }
    // True only for the last quarter. If that one is lost the block is not handed over, and the
    // next four datagrams write over it.
    if (first + p2::widebandSamples >= widebandFill.size()) {
        widebandBuffer = widebandFill;
        // Zeroed: a quarter whose datagram is lost shows silence, not old memory.
        widebandFill = buff<float>(2048, 0.0f);
    }
    const std::int32_t c = widebandCount_;
    widebandCount_ = c + 1;
    // The count is compared before the increment, so after a reset the 202nd datagram publishes
    // the peak.
    if (c <= widebandReport) return;
    widebandCount_ = 0;
    const double peak = widebandPeak_ / 32768.0;
    adcPeak.set(peak, true);
    // The logarithm of zero is minus infinity, hence the fixed -100. A peak of 16384 gives 0.5 and
    // about -6 dBFS.
    adcPeakDBFS.set(widebandPeak_ == 0 ? -100.0 : 20.0 * std::log10(peak), true);
    widebandPeak_ = 0;
}

} // namespace vc
