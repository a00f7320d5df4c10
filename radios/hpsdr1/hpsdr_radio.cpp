/*
 * Runs a radio board over datagrams, with the receive stream as the clock for everything else.
 * handlePacket sorts each datagram: sample datagrams go frame by frame to handleEp6 for
 * conversion, status, gain control and meters, and wideband ones to handleEp4. The sample count
 * also decides when sendEp2 sends a control packet, whose two frames walk through the address
 * table in addressWord. Property hooks mostly change state that the next frames pick up, while
 * register writes wait in commands_ and displace an address. startRadio has to fill the tables and
 * connect before the first packet goes out.
 */
#include "radios/hpsdr1/hpsdr_radio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include <boost/asio/ip/address.hpp>

#include "core/net/wire_bytes.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/engine_log.h"

namespace vc {

namespace {

// Upper band limits in ascending order. filterOutputs takes the first row at or above the
// frequency, so order matters: 7100000 passes the first three and lands on 8565498.
constexpr std::array<std::int32_t, 10> defaultJ16Limits = {2498270,  4282749,  5995849,  8565498,  11991698,
                                                           16655136, 18737028, 23060958, 27253859, 42827494};
// Raw forward-power reading to watts of a Hermes-Lite 2; single-precision values.
constexpr std::array<std::array<float, 2>, 15> defaultPowerPoints = {{{0.0f, 0.0f},
                                                                      {25.865385f, 0.0025502539f},
                                                                      {101.02454f, 0.012752045f},
                                                                      {265.29013f, 0.050600931f},
                                                                      {647.91559f, 0.21645831f},
                                                                      {1196.5935f, 0.66548049f},
                                                                      {1603.7032f, 1.155723f},
                                                                      {2012.3271f, 1.8118922f},
                                                                      {2616.7727f, 3.008585f},
                                                                      {3173.8181f, 4.3927426f},
                                                                      {3382.7922f, 4.9791327f},
                                                                      {3721.0715f, 6.0247507f},
                                                                      {4093.1785f, 7.2899485f},
                                                                      {4502.4966f, 8.8208380f},
                                                                      {4952.7461f, 10.673214f}}};
constexpr std::uint64_t logEveryNthShort = 1000;

// Counters the board drives stop at the top instead of wrapping.
void countUp(asyncProperty<std::int32_t>& counter)
{
    const std::int32_t v = counter.get();
    if (v < std::numeric_limits<std::int32_t>::max()) counter.set(v + 1, true);
}

// dB of receive scale; beyond this a front-end gain would scale samples past a float.
double scaleOfGain(std::int32_t gain) { return std::pow(10.0, -std::clamp(gain, -150, 150) / 20.0); }

bool supportedRate(std::int32_t rate) { return rate == 48000 || rate == 96000 || rate == 192000 || rate == 384000; }

std::uint16_t be16(std::uint8_t hi, std::uint8_t lo) { return static_cast<std::uint16_t>((hi << 8) | lo); }

} // namespace

// Intervals come from the steady clock in 100 ns ticks, so a change of the wall clock cannot
// disturb the rate measurement. The wall clock gives only the minute of the hour.
hpsdrClock hpsdrClock::system()
{
    return {[] {
                return std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count() /
                       100;
            },
            [] {
                // The remainder is negative for times before the epoch, so 60 is added and reduced
                // again: -1 becomes 59.
                const auto minutes =
                    std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()).time_since_epoch().count();
                return static_cast<std::int32_t>(((minutes % 60) + 60) % 60);
            }};
}

HpsdrRadio::HpsdrRadio(std::shared_ptr<syncTask> strand) : Radio(std::move(strand))
{
    if (hwReceiver* r = receivers.append(firstReceiverFrequency)) {
        r->sampleRate.store(48000);
        r->adc.store(0);
    }
    SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), 48000, "48k"));
    SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), 96000, "96k"));
    SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), 192000, "192k"));
    SampleRates.add(std::make_shared<ValueLabelItem>(this->strand(), 384000, "384k"));
    rfAgcModes.add(std::make_shared<ValueLabelItem>(this->strand(), 0, "off"));
    rfAgcModes.add(std::make_shared<ValueLabelItem>(this->strand(), 2, "max"));
    widebandBuffer = buff<float>(2048, 0.0f);
    widebandFill = buff<float>(2048, 0.0f);

    // Either gain can matter at any moment, so both hooks recompute everything and updateGain
    // picks the one in use.
    txGain.onSet([this] { updateGain(); });
    rxGain.onSet([this] { updateGain(); });
    // Restarting the warm-up delays the receive scale: sendEp2 lets four packets pass and changes
    // sides on the fifth. Until then updateGain keeps scaling by the gain of the previous key
    // state.
    ptt.onSet([this] {
        gainWarmUp_ = 0;
        updateGain();
    });
    // With HLiteGain on, a Dither change does not reach the bit sent to the board, which is then
    // left to updateGain.
    Dither.onSet([this] {
        if (!HLiteGain.get()) ditherBit_ = Dither.get();
    });
    SampleRate.onSet([this] { onSampleRateChanged(); });
    paBias0.onSet([this] { onPaBiasChanged(0x00, paBias0, false); });
    paBias1.onSet([this] { onPaBiasChanged(0x10, paBias1, false); });
    paExtBias0.onSet([this] { onPaBiasChanged(0x00, paExtBias0, true); });
    updateGain();

    canTransmit.set(true, true);
    FilterSet.set(std::make_shared<J16Filter>(this->strand()), true);
}

HpsdrRadio::~HpsdrRadio() { comms_->close(); }

// ---- values in use -------------------------------------------------------

std::int32_t HpsdrRadio::clockHz() const
{
    // An accepted value is remembered, and a refused one yields the last accepted, so callers need
    // no check of their own. The bound is 2 because prepareStart halves the clock as an integer,
    // and 1 would give a Nyquist frequency of 0.
    const std::int32_t v = clockFrequency.get();
    if (v >= 2) return goodClock_ = v;
    if (badClock_.firstSight(v)) engineLog().error("HpsdrRadio: clockFrequency {} refused, using {}", v, goodClock_);
    return goodClock_;
}

std::int32_t HpsdrRadio::adcFullScale() const
{
    // handleEp6 computes 32768 / full scale in integers. Zero would divide by zero, and 40000
    // would give a factor of 0 and mute the receivers.
    const std::int32_t v = maxAdcValue.get();
    if (v >= 1 && v <= 32768) return goodFullScale_ = v;
    if (badFullScale_.firstSight(v)) engineLog().error("HpsdrRadio: maxAdcValue {} refused, using {}", v, goodFullScale_);
    return goodFullScale_;
}

double HpsdrRadio::calibration() const
{
    // Besides the user, clockStep writes this property. It scales every frequency word, so zero,
    // negative and non-finite values fall back to the last good one.
    const double v = frequencyCalibration.get();
    if (std::isfinite(v) && v > 0.0) return goodCalibration_ = v;
    if (badCalibration_.firstSight(v))
        engineLog().error("HpsdrRadio: frequencyCalibration {} refused, using {}", v, goodCalibration_);
    return goodCalibration_;
}

double HpsdrRadio::levelCalibration() const
{
    // Zero and negative values pass here, unlike in calibration(); only a non-finite one would
    // spoil the samples it multiplies.
    const double v = rxLevelCalibration.get();
    if (std::isfinite(v)) return goodLevel_ = v;
    if (badLevel_.firstSight(v)) engineLog().error("HpsdrRadio: rxLevelCalibration {} refused, using {}", v, goodLevel_);
    return goodLevel_;
}

// ---- hooks ---------------------------------------------------------------

void HpsdrRadio::onSampleRateChanged()
{
    const std::int32_t rate = SampleRate.get();
    if (!supportedRate(rate)) {
        // The board would stream 48 kHz while the engine paced and scaled for another rate.
        engineLog().error("HpsdrRadio: sample rate {} refused, keeping {}", rate, lastRate_);
        SampleRate.set(lastRate_, false);
        return;
    }
    // One rate serves every receiver. handlePacket, rfAgc and statusPeriod derive their periods
    // from lastRate_, so it changes only after the check. The clock estimate restarts because its
    // averages belong to the old rate.
    lastRate_ = rate;
    for (std::size_t i = 0; i < receivers.size(); ++i) receivers[i].sampleRate.store(rate);
    resetClockEstimate();
}

// Sends a changed bias to the board at once, or nothing while biasEnabled is off. The external
// device takes the low byte as it is; the other takes the value through biasData. writeBias and
// writeExtBias use different registers and a longer delay.
void HpsdrRadio::onPaBiasChanged(std::uint8_t reg, const asyncProperty<std::int32_t>& value, bool external)
{
    if (!biasEnabled.get()) return;
    if (external)
        queueI2c(0xAE, reg, static_cast<std::uint8_t>(value.get() & 0xFF), 4);
    else
        queueI2c(biasDevice(), reg, biasData(value.get()), 4);
}

void HpsdrRadio::updateGain()
{
    // The attenuator follows the current transmit state, but the receive scale below follows
    // pttAtGainRefresh_, which lags by the warm-up. The scale undoes the gain: 20 dB gives a
    // factor of 0.1, so levels stay put when the gain moves.
    const std::int32_t g = isTransmitting() ? txGain.get() : rxGain.get();
    const p1::gainSetting s = p1::deriveGain(g, minRxRFGain.get(), HLite2Gain.get(), HLiteGain.get());
    attenuator_ = s.attenuator;
    if (s.setsDither) ditherBit_ = s.dither;
    receiveScale_ = scaleOfGain(pttAtGainRefresh_ ? txGain.get() : rxGain.get());
}

// ---- start and stop ------------------------------------------------------

void HpsdrRadio::prepareStart()
{
    // Defaults go in only when the collection is empty, so rows already present are kept. The
    // power calibration below follows the same rule.
    if (J16Set.size() == 0)
        for (const std::int32_t limit : defaultJ16Limits) {
            auto row = std::make_shared<J16>(strand());
            row->maxfrequency.set(limit, true);
            row->rx.set(0, true);
            row->tx.set(0, true);
            J16Set.add(std::move(row));
        }
    if (FwdPwrCalibration.size() == 0)
        for (const auto& p : defaultPowerPoints) {
            auto point = std::make_shared<calibLine>(strand());
            point->inp.set(static_cast<double>(p[0]), true);
            point->outp.set(static_cast<double>(p[1]), true);
            FwdPwrCalibration.add(std::move(point));
        }
    if (vtrxs().empty()) addVtrx(firstReceiverFrequency, 0, 0);
    nyquistFrequency = static_cast<double>(clockHz() / 2);
    // Every control packet indexes this table with a drive of 0 to 255, so it has to be built
    // before startRadio sends its idle packets.
    drives_ = p1::makeDriveTable(HLite2Gain.get());
}

void HpsdrRadio::startRadio()
{
    updateGain();
    // stopRadio leaves connected_ set, so a restart goes straight to the idle packets. A bad
    // address or a failed connect leaves it false, and the next start tries again.
    if (!connected_) {
        prepareStart();
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(ipAddress.get(), error);
        if (error) {
            engineLog().error("HpsdrRadio: address '{}' does not parse: {}", ipAddress.get(), error.message());
            return;
        }
        // The datagram task holds the radio while it runs, so `this` is alive.
        const std::error_code connectError =
            comms_->connect({address, boardPort}, [this](buff<char> d) { handlePacket(d); }, weak_from_this());
        if (connectError) return;
        connected_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ep2Sequence_ = 0;
    // Primes the board before it streams. Five packets of two frames walk addresses 0 to 9, and
    // the second group repeats them in case a datagram is lost. A queued command or a gain update
    // can take a frame's place.
    for (int group = 0; group < 2; ++group) {
        ccIndex_ = 0;
        for (int k = 0; k < 5; ++k) {
            sendEp2(idleBlock_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Reset before the start command goes out, so a stream beginning at sequence 0 counts as in
    // order. Clearing haveLastEp6_ keeps the pause since the last run out of the clock
    // measurement.
    expectedEp6_ = 0;
    haveLastEp6_ = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Bit 7 carries the watchdog choice; the low bits are the same in both cases.
    sendCommand(DisableWatchdog.get() ? 0x83 : 0x03);
    ccIndex_ = 0;
    running_.store(true, std::memory_order_release);
}

void HpsdrRadio::stopRadio()
{
    // Only the stream is stopped. The connection, the queued commands and the tables stay for the
    // next start.
    sendCommand(0x00);
    running_.store(false, std::memory_order_release);
}

// The command packet is zero apart from its first four bytes, the last of which is the requested
// state.
void HpsdrRadio::sendCommand(std::uint8_t state)
{
    buff<char> packet(static_cast<std::uint32_t>(p1::commandBytes), '\0');
    const std::uint8_t head[4] = {0xEF, 0xFE, 0x04, state};
    std::memcpy(packet.data(), head, sizeof head);
    comms_->send(packet);
}

// Moves receiver 0's frequency, address 2, to the next packet instead of leaving it until the
// round comes by. The following receivers come right after it.
void HpsdrRadio::tune() { ccIndex_ = 2; }

void HpsdrRadio::addReceiver(std::int64_t frequency)
{
    // The property may hold anything, so it is held to at least one receiver and to the most the
    // frame layout allows.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxHwReceivers.get(), 1, p1::maxReceivers));
    if (receivers.size() >= limit) {
        engineLog().error("HpsdrRadio: receiver {} refused, the board takes {}", receivers.size() + 1, limit);
        return;
    }
    const auto append = [&] {
        if (hwReceiver* r = receivers.append(frequency)) r->sampleRate.store(SampleRate.get());
    };
    // The number of receivers sets how samples are interleaved in a frame. With stopToAddReceiver
    // on, the stream is halted around the change, and the pause must not enter the clock estimate.
    if (stopToAddReceiver.get() && running()) {
        stopRadio();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        append();
        startRadio();
        resetClockEstimate();
        return;
    }
    append();
    // Address 0 carries the receiver count, so the next packet tells the board of the new one.
    ccIndex_ = 0;
}

// ---- control packets -----------------------------------------------------

void HpsdrRadio::transmit(buff<complexf> samples) { sendEp2(samples); }

// The mask keeps the result within 0 to 255, which callers rely on as a table index: 300 becomes
// 44. Without a transmitting vtrx the radio's own drive applies.
std::int32_t HpsdrRadio::driveLevelNow() const
{
    const auto& t = txVtrx();
    if (!t) return drive.get() & 0xFF;
    return (t->tune.get() ? TuneDrive.get() : t->drive.get()) & 0xFF;
}

// The transceiver offset comes off the dial before the clamp at zero, and TxOffset is added after
// it. A dial of 144200000 with an offset of 116000000 and a TxOffset of 1000 gives 28201000.
// Without a transmitting vtrx the previous frequency stays.
void HpsdrRadio::refreshTxFrequency()
{
    const auto& t = txVtrx();
    if (!t) return;
    const std::int64_t dial = std::max<std::int64_t>(0, saturatingAdd(t->vfo.get(), -TransceiverOffset.get()));
    txFrequency_ = saturatingAdd(dial, t->TxOffset.get());
}

std::uint32_t HpsdrRadio::receiverWord(std::int64_t index) const
{
    // An index without a receiver still needs a valid word, so it gets 10 MHz.
    const hwReceiver* r = receivers.find(index);
    return p1::ncoWord(r != nullptr ? r->frequency.load() : 10000000, calibration(), clockHz());
}

// Fills the four data bytes of one address. buildFrame has zeroed them, so a case writes just the
// bytes it uses, and an address without a case sends zeros.
void HpsdrRadio::addressWord(std::int32_t address, std::uint8_t* c)
{
    const std::size_t count = receivers.size();
    switch (address) {
    // The filter outputs occupy bits 1 to 7 of the second byte, so outputs 0x41 are sent as 0x82.
    // The receiver count is sent less one from bit 3 up: three receivers give 0x14, and none is
    // sent as one.
    case 0: {
        const bool transmitting = isTransmitting();
        const std::int64_t f = transmitting ? txFrequency_ : (count > 0 ? receivers[0].frequency.load() : 0);
        c[0] = p1::sampleRateCode(SampleRate.get());
        c[1] = static_cast<std::uint8_t>((filterOutputs(f, transmitting) & 0x7F) << 1);
        c[2] = static_cast<std::uint8_t>((ditherBit_ ? 0x08 : 0) | (RXAntenna.get() ? 0x20 : 0));
        c[3] = static_cast<std::uint8_t>(((std::max<std::size_t>(count, 1) - 1) << 3) | 0x04);
        return;
    }
    case 1:
        // Once a round the dial is read again here, and the filter choice and the transmit zone
        // then use the stored result.
        refreshTxFrequency();
        putBe32(c, p1::ncoWord(txFrequency_, calibration(), clockHz()));
        return;
    case 9: {
        c[0] = static_cast<std::uint8_t>(drives_[static_cast<std::size_t>(driveLevelNow())].driveByte & 0xFF);
        const std::int32_t type = TypeID.get();
        if (type == 6 || type == 7) {
            const auto& t = txVtrx();
            c[1] = static_cast<std::uint8_t>((disableTR.get() ? 0x04 : 0) | (enablePA.get() ? 0x08 : 0) |
                                             (t && t->tune.get() && ATUTune.get() ? 0x10 : 0));
        }
        return;
    }
    // The subtraction is done in 64 bits so that extreme property values cannot overflow. A gain
    // of 20 with a minimum of -12 gives 20 + 12 + 64 = 96.
    case 10:
        if (HLiteRxTxGain.get())
            c[3] = static_cast<std::uint8_t>((static_cast<std::int64_t>(rxGain.get()) - minRxRFGain.get() + 0x40) & 0xFF);
        else
            c[3] = static_cast<std::uint8_t>(attenuator_ + (HLite2Gain.get() ? 0x40 : 0x20));
        return;
    // Two bits per receiver, four receivers to a byte: receiver 5 on converter 2 puts 2 << 2 = 8
    // into the second byte. The bits are ORed in, which relies on the zeroed bytes.
    case 14:
        for (std::size_t r = 0; r < 8 && r < count; ++r)
            c[r / 4] |= static_cast<std::uint8_t>((receivers[r].adc.load() & 3) << (2 * (r % 4)));
        if (HLiteRxTxGain.get())
            c[2] = static_cast<std::uint8_t>((static_cast<std::int64_t>(txGain.get()) - minRxRFGain.get() - 64) & 0xFF);
        return;
    case 15:
        c[0] = cwInternal.get() ? 1 : 0;
        return;
    // The hang time is split into its upper eight bits and its lowest two: 250 is sent as 62 and
    // 2.
    case 16:
        c[0] = static_cast<std::uint8_t>((cwHangTime.get() >> 2) & 0xFF);
        c[1] = static_cast<std::uint8_t>(cwHangTime.get() & 3);
        return;
    // This address has two meanings. With more than 12 receivers allowed it is the frequency of
    // receiver 12, and otherwise it holds the hang time and the transmit latency.
    case 23:
        if (maxHwReceivers.get() > 12) {
            putBe32(c, receiverWord(12));
        } else {
            c[2] = static_cast<std::uint8_t>(PTTHangTime.get() & 0xFF);
            c[3] = static_cast<std::uint8_t>(TXBufferLatency.get() & 0xFF);
        }
        return;
    // Receiver frequencies lie in three runs around the other addresses: 2 to 8 are receivers 0 to
    // 6, 18 to 22 are 7 to 11, and 24 to 42 are 13 to 31.
    default:
        if (address >= 2 && address <= 8) putBe32(c, receiverWord(address - 2));
        else if ((address >= 18 && address <= 22) || (address >= 24 && address <= 42)) putBe32(c, receiverWord(address - 11));
        return;
    }
}

void HpsdrRadio::buildFrame(std::int32_t address, std::uint8_t* frame)
{
    frame[0] = frame[1] = frame[2] = 0x7F;
    ++framesSinceCommand_;
    const std::uint8_t mox = ptt.get() ? 1 : 0;
    // A due command takes the whole control part, and the address it displaces waits for the next
    // round because sendEp2 has already moved on. The wait is set by the command sent before:
    // after a delay of 4, four frames pass and the fifth may carry the next.
    if (!commands_.empty() && framesSinceCommand_ > lastCommandDelay_) {
        framesSinceCommand_ = 0;
        const hpsdrCommand c = commands_.front();
        commands_.pop_front();
        frame[3] = static_cast<std::uint8_t>(c.c0 | mox);
        frame[4] = c.c1;
        frame[5] = c.c2;
        frame[6] = c.c3;
        frame[7] = c.c4;
        lastCommandDelay_ = c.delayFrames;
        return;
    }
    // The key state sits in bit 0 below the address, so address 2 while keyed is sent as 5.
    frame[3] = static_cast<std::uint8_t>((address << 1) | mox);
    std::memset(frame + 4, 0, 4);
    addressWord(address, frame + 4);
}

void HpsdrRadio::sendEp2(const buff<complexf>& samples)
{
    const bool keyed = ptt.get();
    // The key state is read once for the packet's own decisions on scale, change-over and
    // countdown, so they agree even if ptt changes meanwhile.
    if (gainWarmUp_ < 4) {
        ++gainWarmUp_;
    } else {
        pttAtGainRefresh_ = keyed;
        receiveScale_ = scaleOfGain(keyed ? txGain.get() : rxGain.get());
    }
    buff<char> packet(static_cast<std::uint32_t>(p1::controlPacketBytes), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(packet.data());
    bool pttChanged = false;
    // Key-down leaves no waiting time, while key-up starts a count of 50 packets. The count drops
    // by one per unkeyed packet, so it reads 1 on the fiftieth, counting the key-up packet itself.
    if (keyed != lastPtt_) {
        ccIndex_ = 0;
        lastPtt_ = keyed;
        changeover_ = keyed ? 0 : 50;
        pttChanged = true;
    }
    p[0] = 0xEF;
    p[1] = 0xFE;
    p[2] = 0x01;
    p[3] = 0x02;
    putBe32(p + 4, ep2Sequence_);
    // Key-down, and the end of the change-over, send the gain at once.
    const bool gainNow = (pttChanged && changeover_ == 0) || changeover_ == 1;
    // The packet then carries address 0 in its first frame and address 10, the gain, in its
    // second. The round goes on from 11.
    if (gainNow) ccIndex_ = 0;

    p1::txPacking how;
    how.cwInternal = cwInternal.get();
    how.audioRamp = TypeID.get() == 6;
    const std::size_t have = samples.size();
    const auto frameSamples = [&](std::size_t first) {
        // Callers pass 126; a shorter buffer leaves its missing samples silent.
        std::array<complexf, p1::samplesPerFrame> block{};
        for (std::size_t k = 0; k < block.size() && first + k < have; ++k) block[k] = samples.data()[first + k];
        return block;
    };
    // Runs after buildFrame on the same frame, because address 1 may have just refreshed the
    // transmit frequency that decides the zone. Zone and drive are taken anew for each frame, and
    // rampIndex_ carries over between frames.
    const auto pack = [&](std::uint8_t* frame, std::size_t first) {
        how.oddZone = (nyquistZone(txFrequency_, clockHz()) & 1) != 0;
        how.driveScale = drives_[static_cast<std::size_t>(driveLevelNow())].scale;
        const auto block = frameSamples(first);
        p1::packTxSamples(block.data(), p1::samplesPerFrame, frame + 8, how, rampIndex_);
    };

    std::int32_t a = ccIndex_;
    ccIndex_ = static_cast<std::uint8_t>(a + 1);
    buildFrame(a, p + 8);
    pack(p + 8, 0);

    // The first frame may have taken the last address, so the index wraps here within the packet
    // as well as at its end.
    a = ccIndex_;
    if (a > p1::addresses - 1) a = 0;
    if (gainNow) a = 10;
    ccIndex_ = static_cast<std::uint8_t>(a + 1);
    // The second frame starts 512 bytes after the first. In each, eight bytes of sync and control
    // precede the samples.
    buildFrame(a, p + 520);
    pack(p + 520, p1::samplesPerFrame);

    if (ccIndex_ > p1::addresses - 1) ccIndex_ = 0;
    ++ep2Sequence_;
    if (changeover_ > 0 && !keyed) --changeover_;
    comms_->send(packet);
}

// The write only joins the queue; buildFrame sends it in order as control packets go out. delay is
// the number of frames kept free of commands after this one.
void HpsdrRadio::queueI2c(std::uint8_t device, std::uint8_t reg, std::uint8_t data, std::int32_t delay)
{
    commands_.push_back({0xFA, 0x06, device, reg, data, delay});
}

void HpsdrRadio::writeBias()
{
    if (!biasEnabled.get()) return;
    queueI2c(biasDevice(), 0x20, biasData(paBias0.get()), 40);
    queueI2c(biasDevice(), 0x30, biasData(paBias1.get()), 40);
}

void HpsdrRadio::writeExtBias()
{
    if (!biasEnabled.get()) return;
    queueI2c(0xAE, 0x20, static_cast<std::uint8_t>(paExtBias0.get() & 0xFF), 40);
}

// The most significant byte goes first: 0x11223344 puts 0x11 into register 0x80 and 0x44 into
// 0xB0. Working on the unsigned value keeps the shifts free of sign bits.
void HpsdrRadio::writeIP(std::int32_t address)
{
    const auto a = static_cast<std::uint32_t>(address);
    const std::uint8_t regs[4] = {0x80, 0x90, 0xA0, 0xB0};
    for (int k = 0; k < 4; ++k) queueI2c(biasDevice(), regs[k], static_cast<std::uint8_t>(a >> (24 - 8 * k)), 40);
}

// Just the low 16 bits are used: 0x1234 sends 0x12 to register 0xC0 and 0x34 to 0xD0.
void HpsdrRadio::writeMac(std::int32_t value)
{
    const auto m = static_cast<std::uint32_t>(value);
    queueI2c(biasDevice(), 0xC0, static_cast<std::uint8_t>(m >> 8), 40);
    queueI2c(biasDevice(), 0xD0, static_cast<std::uint8_t>(m), 40);
}

void HpsdrRadio::writeStatus(std::int32_t value)
{
    queueI2c(biasDevice(), 0x60, static_cast<std::uint8_t>(static_cast<std::uint32_t>(value)), 40);
}

// ---- filter board --------------------------------------------------------

std::int32_t HpsdrRadio::filterOutputs(std::int64_t frequency, bool transmitting) const
{
    // The rows are searched in their stored order for the first limit that reaches the frequency.
    // Above the last limit no output is switched on.
    if (UseJ16.get()) {
        for (const auto& row : J16Set.items())
            if (row && row->maxfrequency.get() >= frequency) return transmitting ? row->tx.get() : row->rx.get();
        return 0;
    }
    const std::shared_ptr<J16Filter> filter = FilterSet.get();
    if (!filter) return 0;
    const auto bands = filter->FilterBands.items();
    const auto bandOf = [&bands](std::int64_t f) -> std::int64_t {
        for (std::size_t j = 0; j < bands.size(); ++j)
            if (bands[j] && bands[j]->maxfrequency.get() >= f) return static_cast<std::int64_t>(j);
        return -1;
    };
    // Transmitting concerns a single frequency, so the band's own row gives the outputs.
    if (transmitting) {
        const std::int64_t j = bandOf(frequency);
        return j < 0 ? 0 : bands[static_cast<std::size_t>(j)]->tx.get();
    }
    // On receive, all receivers share one filter board, so the bands in use form a bit mask that
    // is itself the row number. Receivers in bands 1 and 3 give 2 + 8 = 10 and select row 10; the
    // frequency argument plays no part.
    std::uint64_t mask = 0;
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        const std::int64_t j = bandOf(receivers[r].frequency.load());
        // The board's mask is a 32-bit word: a band past bit 30 adds no bit.
        if (j >= 0 && j < 31) mask |= std::uint64_t{1} << j;
    }
    const auto rows = filter->FilterRx.items();
    if (mask >= rows.size() || !rows[mask]) return 0;
    return rows[mask]->rx.get();
}

// Interpolates on straight segments between points, which have to be in ascending order of
// reading. With (0,0), (10,1) and (20,3), a reading of 15 gives 2. Beyond the last point the last
// usable segment is extended, so 30 gives 5. Fewer than two points give 0.
double HpsdrRadio::powerFromCalibration(const asyncPersistantCollection<calibLine>& points, double raw)
{
    std::vector<std::array<double, 2>> p;
    for (const auto& item : points.items())
        if (item) p.push_back({item->inp.get(), item->outp.get()});
    if (p.size() < 2) return 0.0;
    // A segment of zero width has no slope: it is passed over.
    std::size_t chosen = p.size();
    std::size_t lastUsable = p.size();
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        if (!(p[k + 1][0] != p[k][0])) continue;
        lastUsable = k;
        if (raw <= p[k + 1][0]) {
            chosen = k;
            break;
        }
    }
    if (chosen == p.size()) chosen = lastUsable;
    if (chosen == p.size()) return 0.0;
    const double s = (p[chosen + 1][1] - p[chosen][1]) / (p[chosen + 1][0] - p[chosen][0]);
    return raw * s + (p[chosen][1] - s * p[chosen][0]);
}

// ---- receive -------------------------------------------------------------

void HpsdrRadio::handlePacket(const buff<char>& datagram)
{
    const std::int64_t now = clock.monotonic100ns ? clock.monotonic100ns() : 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
    const p1::datagramHeader h = p1::readHeader(bytes, datagram.size());
    switch (h.kind) {
    case p1::datagramKind::tooShort: {
        // fetch_add returns the count before this datagram, so the first is logged and then the
        // 1001st.
        const std::uint64_t seen = shortDatagrams_.fetch_add(1, std::memory_order_relaxed);
        if (seen % logEveryNthShort == 0)
            engineLog().error("HpsdrRadio: datagram of {} bytes dropped, {} short so far", datagram.size(), seen + 1);
        return;
    }
    case p1::datagramKind::other:
        return;
    case p1::datagramKind::wideband:
        handleEp4(bytes + p1::frameOffset1, h.sequence);
        return;
    case p1::datagramKind::iq:
        iqDatagrams_.fetch_add(1, std::memory_order_relaxed);
        break;
    }
    const std::int32_t rate = lastRate_;
    // The receiver samples that pass during one control packet of 126 samples at 48 kHz: 504 at
    // 192 kHz.
    const std::int64_t due = rate * std::int64_t{126} / 48000;
    const int n = std::clamp(static_cast<int>(receivers.size()), 1, p1::maxReceivers);
    const std::int64_t perReceiver = 2 * p1::groupsPerFrame(n);
    // Timing is measured between consecutive datagrams only, as a gap would look like a slow
    // clock. A gap counts as one error whatever its length, and the next expected number follows
    // the datagram that did arrive.
    if (h.sequence == expectedEp6_)
        clockStep(static_cast<double>(perReceiver) / rate, now);
    else
        countUp(ep6SeqErrors);
    expectedEp6_ = h.sequence + 1;
    // Stored after clockStep, which needs the arrival time of the datagram before this one.
    lastEp6Time_ = now;
    haveLastEp6_ = true;

    const std::uint64_t s = h.sequence;
    // A packet is due when the running sample count crosses a multiple of due. With 126 samples a
    // datagram at 192 kHz that happens at sequence 3, 7 and 11. While keyed, samples are requested
    // and the packet goes out through transmit; otherwise an idle one goes at once.
    if ((s * perReceiver) / due != ((s + 1) * perReceiver) / due) {
        if (ptt.get() && txVtrx())
            requestTxSamples(p1::samplesPerPacket);
        else
            sendEp2(idleBlock_);
    }
    handleEp6(bytes + p1::frameOffset1);
    handleEp6(bytes + p1::frameOffset2);
}

void HpsdrRadio::handleEp6(const std::uint8_t* frame)
{
    const int n = p1::receiversInFrame(frame, static_cast<int>(receivers.size()));
    const p1::frameStatus status = p1::readStatus(frame);
    if (status.decoded) decodeStatus(status);

    // Brings 32-bit samples to a range of one, removes the gain and applies the level calibration.
    // The last factor lifts converters with a smaller full scale: 2048 gives 16 and 32768 gives 1.
    const double scale = receiveScale_ * (1.0 / 2147483647.0) * levelCalibration() * (32768 / adcFullScale());
    const int groups = p1::groupsPerFrame(n);
    const std::int32_t clockNow = clockHz();
    for (int r = 0; r < n; ++r) {
        const hwReceiver* rec = receivers.find(r);
        if (rec == nullptr) break;
        // Below the Nyquist frequency (and in every even zone) the board's I is our Q.
        const bool swap = (nyquistZone(rec->frequency.load(), clockNow) & 1) == 0;
        // The filler may be called several times for one frame, so the position in the frame is
        // kept outside it and starts again for each receiver.
        int position = 0;
        fillRxBufferDirect(
            [&](complexf* out, std::int32_t k) {
                const int done = p1::convertSamples(frame, n, r, position, k, scale, swap, out);
                std::fill(out + done, out + k, complexf(0.0f, 0.0f));
                position += k;
            },
            groups, r);
    }
    // Both count frames rather than time, so they run once per frame, after all receivers are
    // served.
    rfAgc();
    statusPeriod();
}

void HpsdrRadio::decodeStatus(const p1::frameStatus& s)
{
    RadioPtt.set(s.ptt, true);
    if (const auto& t = txVtrx()) t->outputStream().setRadioKey(s.key);
    // Each new reading has a weight of one tenth: a step from 0 to 1000 shows as 100, then 190,
    // then 271.
    const auto smooth = [](double& ain, std::uint16_t raw) { ain = 0.1 * raw + 0.9 * ain; };
    switch (s.address) {
    case 0:
        adcOvl.set((s.c1 & 1) != 0, true);
        if (!ptt.get()) return;
        // Below 0x80 the byte is a fill level, of which the lowest in a status period is
        // published; 128 lies above every level and so restarts the minimum. From 0x80 up, bit 6
        // tells overflow (clear, as in 0x80) from underflow (set, as in 0xC0).
        if (s.c3 < 0x80) {
            txBufferMinimum_ = std::min<std::int32_t>(txBufferMinimum_, s.c3);
            if (statusFrames_ == 0) {
                MinTxBufferLevel.set(txBufferMinimum_, true);
                txBufferMinimum_ = 128;
            }
        } else if ((s.c3 & 0x40) == 0) {
            countUp(TxBufferOverflow);
        } else {
            countUp(TxBufferUnderflow);
        }
        return;
    // The readings go to fixed slots that statusPeriod reads later: 5 for the temperature, 1 and 2
    // for the two power readings, 3 for the current.
    case 1:
        smooth(ain_[5], be16(s.c1, s.c2));
        smooth(ain_[1], be16(s.c3, s.c4));
        return;
    case 2:
        smooth(ain_[2], be16(s.c1, s.c2));
        smooth(ain_[3], be16(s.c3, s.c4));
        return;
    case 3:
        smooth(ain_[4], be16(s.c1, s.c2));
        smooth(ain_[6], be16(s.c3, s.c4));
        return;
    default:
        return;
    }
}

void HpsdrRadio::handleEp4(const std::uint8_t* payload, std::uint32_t sequence)
{
    double w = receiveScale_ * 0.0004886962890625;
    if (adcFullScale() == 32768) w *= 0.0625;
    // The low two bits of the sequence number choose the quarter, so sequence 6 fills the third. A
    // lost datagram therefore cannot shift the ones after it.
    const std::uint32_t first = (sequence & 3) * static_cast<std::uint32_t>(p1::widebandSamples);
    if (widebandFill.size() < first + p1::widebandSamples) widebandFill = buff<float>(2048, 0.0f);
    float* fill = widebandFill.data() + first;
    for (std::size_t k = 0; k < p1::widebandSamples; ++k) {
        const std::int32_t v = p1::widebandSample(payload, k);
        // The peak is taken from the raw value before scaling, as statusPeriod compares it with
        // the converter's full scale.
        adcPeakRaw_ = std::max(adcPeakRaw_, v < 0 ? -v : v);
        fill[k] = static_cast<float>(std::clamp(v * w, -1e30, 1e30));
    }
    // The block is published when its last quarter arrives, whether or not the earlier ones did.
    if (first + p1::widebandSamples >= widebandFill.size()) {
        widebandBuffer = widebandFill;
        // Zeroed: a quarter whose datagram is lost shows silence, not old memory.
        widebandFill = buff<float>(2048, 0.0f);
    }
    if (!HLite2Gain.get()) return;
    // After a refresh 99 wideband datagrams are skipped and the hundredth sends again, so these
    // writes do not crowd the other commands out of the control frames.
    if (ioBoardRefresh_ != 0) {
        --ioBoardRefresh_;
        return;
    }
    if (const auto& t = txVtrx()) {
        const std::int64_t f = std::max<std::int64_t>(0, saturatingAdd(t->vfo.get(), -TransceiverOffset.get()));
        txFrequency_ = f;
        const auto u = static_cast<std::uint64_t>(f);
        // The frequency in Hz is spread over five registers: 28200000 is 0x01AE4C40, so registers
        // 1 to 4 get 01, AE, 4C and 40, and register 0 gets the bits above 32.
        queueI2c(0x1D, 0x01, static_cast<std::uint8_t>(u >> 24), 4);
        queueI2c(0x1D, 0x02, static_cast<std::uint8_t>(u >> 16), 4);
        queueI2c(0x1D, 0x03, static_cast<std::uint8_t>(u >> 8), 4);
        queueI2c(0x1D, 0x04, static_cast<std::uint8_t>(u), 4);
        queueI2c(0x1D, 0x00, static_cast<std::uint8_t>(u >> 32), 4);
        queueI2c(0x1D, 0x0B, static_cast<std::uint8_t>(IOBoardRxMode.get() & 0xFF), 4);
    }
    ioBoardRefresh_ = 99;
}

void HpsdrRadio::rfAgc()
{
    if (adcOvl.get())
        ++agcOverloaded_;
    else
        ++agcClean_;
    // Counted in frames, so it grows with rate and receiver count: 1000 for one receiver at 48
    // kHz, 8000 for two at 192 kHz.
    const std::int64_t period = static_cast<std::int64_t>(receivers.size()) * (lastRate_ * std::int64_t{1000} / 48000);
    if (agcOverloaded_ + agcClean_ <= period) return;
    if (rfAgcMode.get() >= 1) {
        const double ratio = static_cast<double>(agcOverloaded_) / (agcOverloaded_ + agcClean_);
        const std::int64_t cap = std::min(maxRxRFGain.get(), 30);
        // The gain moves on a grid of 6 dB. From 20 it is first cut to 18; overloads in more than
        // 1% of the frames then give 12. It rises only when overloads are under 0.2% and the peak
        // is below a third of full scale, and the gap between the two limits keeps it from
        // swinging.
        std::int64_t g = std::min<std::int64_t>(rxGain.get() / 6 * 6, cap);
        if (ratio > 0.01)
            g = std::max<std::int64_t>(g - 6, minRxRFGain.get());
        else if (ratio < 0.002 && static_cast<double>(agcPeak_) / adcFullScale() < 0.33)
            g = std::min(g + 6, cap);
        rxGain.set(static_cast<std::int32_t>(std::clamp<std::int64_t>(g, std::numeric_limits<std::int32_t>::min(), 30)), true);
    }
    agcOverloaded_ = 0;
    agcClean_ = 0;
    agcPeak_ = 0;
}

void HpsdrRadio::statusPeriod()
{
    const std::int32_t c = statusFrames_++;
    // About 80 frames per receiver at 48 kHz, and in proportion at higher rates, so the meters
    // refresh at a similar pace.
    if (c <= (lastRate_ * 80 / 48000) * static_cast<std::int32_t>(receivers.size())) return;
    statusFrames_ = 0;
    const double fullScale = adcFullScale();
    adcPeak.set(adcPeakRaw_ / fullScale, true);
    // Silence has no logarithm, so it is shown as -100; half of full scale gives about -6.
    adcPeakDBFS.set(adcPeakRaw_ == 0 ? -100.0 : 20.0 * std::log10(adcPeakRaw_ / fullScale), true);
    agcPeak_ = std::max(agcPeak_, adcPeakRaw_);
    adcPeakRaw_ = 0;

    // The larger of the two readings counts as forward power and the smaller as reverse, so it
    // does not matter which input carries which.
    const auto hi = static_cast<float>(powerFromCalibration(FwdPwrCalibration, std::max(ain_[1], ain_[2])));
    const auto lo = static_cast<float>(powerFromCalibration(FwdPwrCalibration, std::min(ain_[1], ain_[2])));
    // No reverse power (or a calibration that gives none) is a perfect match.
    double rho = lo > 0.0f && hi > 0.0f ? std::sqrt(static_cast<double>(lo) / hi) : 0.0;
    if (!std::isfinite(rho)) rho = 0.0;
    // Powers of 4 and 1 give a rho of 0.5 and a ratio of 3. The tiny floor stands in for a zero or
    // negative divisor when the powers are equal or reversed, and the result is capped to fit a
    // float below.
    const double swr = (1.0 + rho) / std::max(1.0 - rho, 1e-38);
    // A smoothed reading of 1000 gives about 0.796 after the first two factors and so a
    // temperature of 29.6.
    Temp.set((ain_[5] * 0.000244140625 * 3.26 - 0.5) / 0.01, true);
    // The smoothed inputs keep old values after key-up, so the transmit meters are set to zero
    // instead of showing them.
    if (ptt.get()) {
        Current.set(((ain_[3] * 0.000244140625 * 3.26) / 50 / 0.04) * 1000 * 1270 / 1000, true);
        FwdPwr.set(hi, true);
        RevPwr.set(lo, true);
        Swr.set(static_cast<float>(std::min(swr, static_cast<double>(std::numeric_limits<float>::max()))), true);
    } else {
        Current.set(0.0, true);
        FwdPwr.set(0.0f, true);
        RevPwr.set(0.0f, true);
        Swr.set(0.0f, true);
    }
}

// Compares how long the board's datagrams take with how long their samples should. A ratio above 1
// means the board's clock runs slow. The first 3000 intervals are discarded while the stream
// settles.
void HpsdrRadio::clockStep(double expected, std::int64_t now)
{
    if (!haveLastEp6_) return;
    const double actual = static_cast<double>(now - lastEp6Time_) * 1e-7;
    if (clockWarmUp_ < 3000) {
        ++clockWarmUp_;
        return;
    }
    summedExpected_ += expected;
    summedActual_ += actual;
    // Several intervals are summed before a ratio is formed, so the arrival jitter of a single
    // datagram weighs less. At 2.625 ms a datagram, two are needed.
    if (summedExpected_ < 1.0 / 300.0) return;
    clockRatio_.push(summedActual_ / summedExpected_);
    ++clockRatioSteps_;
    summedActual_ = 0.0;
    summedExpected_ = 0.0;
    // Averaging has two stages: the long window takes a value only once the short one is full, and
    // no calibration is made until the long one is full too.
    if (clockRatio_.isFull()) clockRatioLong_.push(clockRatio_.mean());
    if (!autoFreqCalib.get() || !clockRatioLong_.isFull()) return;
    // Two-minute slots allow at most one calibration each: minutes 6 and 7 both give slot 3.
    const std::int32_t slot = (clock.utcMinute ? clock.utcMinute() : 0) / 2;
    if (slot == lastCalibrationSlot_) return;
    lastCalibrationSlot_ = slot;
    const double r = clockRatioLong_.mean();
    // A result more than 10 parts per million off is discarded, though its slot is used up, so a
    // disturbed measurement cannot detune the radio.
    if (r > 0.99999 && r < 1.00001) frequencyCalibration.set(r, true);
}

// Both windows and the warm-up start again, so no interval from before a rate change or a restart
// enters the next calibration. The last calibration slot is kept.
void HpsdrRadio::resetClockEstimate()
{
    clockWarmUp_ = 0;
    clockRatio_.reset();
    clockRatioLong_.reset();
    summedActual_ = 0.0;
    summedExpected_ = 0.0;
}

} // namespace vc
