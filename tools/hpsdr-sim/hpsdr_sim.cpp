/*
 * Emulates a protocol-1 radio board over UDP. One network thread runs the receive chain, the
 * pacing timer and the sends. A control packet is recorded and decoded into the rate, receiver
 * count, NCO words and transmit samples, and a start command sets off the timer, which builds IQ
 * datagrams from that state. Test calls either change the state under the mutex or are posted to
 * the network thread, so posted sends keep their order. Nothing is sent until a well-formed
 * datagram has shown where the engine is.
 */
#include "tools/hpsdr-sim/hpsdr_sim.h"

#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <numbers>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace vc {

namespace asio = boost::asio;
using udp = asio::ip::udp;

struct HpsdrSim::Impl {
    HpsdrSim& sim;
    // Declared before the socket and timer, which refer to it, so that it is destroyed after them.
    asio::io_context context;
    udp::socket socket{context};
    asio::steady_timer pacer{context};
    udp::endpoint peer;
    bool havePeer = false;
    // Larger than the longest accepted datagram (1032 bytes), so that an oversized one shows a
    // wrong length instead of being cut to a valid one.
    std::array<std::uint8_t, 2048> in{};
    udp::endpoint from;
    std::thread thread;

    // Guards the recordings and stream state that test threads share with the network thread. It
    // is not recursive: methods marked "Lock held" must not take it, and pace() must release it
    // before sendIqNow(). The deadline `next` is used on the network thread alone.
    mutable std::mutex lock;
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::vector<simControlWord> words;
    std::vector<std::complex<float>> tx;
    std::vector<simTone> tones;
    std::array<std::uint32_t, 32> nco{};
    std::uint32_t txNco = 0;
    // The transmit FIFO of the loop-back, in the board's own terms (I negated).
    std::deque<std::complex<double>> loop;
    bool loopPlaying = false;
    double loopPosition = 0.0; // fraction of a transmit sample already played
    double loopGain = 1.0 / 16;
    // Four packets of 126 transmit samples: 504, or 10.5 ms at 48 kHz.
    static constexpr std::size_t loopStart = 4 * 126;
    // 65536 samples, about 1.4 s; beyond that record() drops the oldest.
    static constexpr std::size_t loopLimit = 1 << 16;
    std::array<std::array<std::uint16_t, 2>, 4> ain{};
    int rate = 48000;
    int receivers = 1;
    // Phase per receiver and tone, in samples sent so far.
    std::array<std::uint64_t, 32> samplesSent{};
    int statusAddress = 0;
    std::chrono::steady_clock::time_point next;

    explicit Impl(HpsdrSim& s) : sim(s) {}

    // Keeps one receive outstanding. `in` and `from` are reused, so handle() has to finish before
    // the next receive is armed. An abort ends the chain; after another error it goes on
    // listening.
    void receive()
    {
        socket.async_receive_from(asio::buffer(in), from, [this](const boost::system::error_code& e, std::size_t n) {
            if (e == asio::error::operation_aborted) return;
            if (!e) handle(n);
            receive();
        });
    }

    void handle(std::size_t n)
    {
        const bool packet = n == 1032 && in[0] == 0xEF && in[1] == 0xFE && in[2] == 0x01 && in[3] == 0x02;
        const bool command = n == 64 && in[0] == 0xEF && in[1] == 0xFE && in[2] == 0x04;
        if (!packet && !command) {
            ++sim.faults_;
            return;
        }
        {
            std::lock_guard guard(lock);
            datagrams.emplace_back(in.begin(), in.begin() + static_cast<long>(n));
            // Replies go to the sender of the latest well-formed datagram; a malformed one has
            // returned above and leaves the peer alone.
            peer = from;
            havePeer = true;
            if (packet) record();
        }
        if (command) {
            ++sim.commands_;
            const bool start = (in[3] & 0x03) != 0;
            // Only the change from stopped to started resets the sequence and begins pacing. A
            // repeated start would otherwise run a second timer chain beside the first.
            const bool was = sim.streaming_.exchange(start);
            if (start && !was) {
                sim.sequence_.store(0);
                next = std::chrono::steady_clock::now();
                pace();
            }
            if (!start) pacer.cancel();
        }
    }

    // Lock held.
    void record()
    {
        const std::uint32_t seq = (std::uint32_t{in[4]} << 24) | (std::uint32_t{in[5]} << 16) | (std::uint32_t{in[6]} << 8) | in[7];
        for (int f = 0; f < 2; ++f) {
            const std::uint8_t* frame = in.data() + 8 + 512 * f;
            simControlWord w;
            w.packet = seq;
            w.frame = f;
            for (int k = 0; k < 5; ++k) w.c[k] = frame[3 + k];
            words.push_back(w);
            const int a = w.address();
            const std::uint32_t word = (std::uint32_t{w.c[1]} << 24) | (std::uint32_t{w.c[2]} << 16) | (std::uint32_t{w.c[3]} << 8) | w.c[4];
            // Address 0 with the MOX bit masked off. The receiver count sits in the top five bits
            // of C4: 0x18 gives 3 + 1 = 4. The result stays within 1 to 32, the size of the
            // per-receiver arrays.
            if ((w.c[0] & 0xFE) == 0) {
                rate = w.c[1] == 1 ? 96000 : w.c[1] == 2 ? 192000 : w.c[1] == 3 ? 384000 : 48000;
                receivers = ((w.c[4] >> 3) & 0x1F) + 1;
            } else if (w.c[0] < 0x80 && a == 1) {
                txNco = word;
            } else if (w.c[0] < 0x80 && a >= 2 && a <= 8) {
                // Receiver NCO words are spread over separate address ranges: address 2 is index 0
                // and 8 is index 6; in the branch below 18 is index 7 and 42 is index 31, the last
                // entry.
                nco[static_cast<std::size_t>(a - 2)] = word;
            } else if (w.c[0] < 0x80 && ((a >= 18 && a <= 22) || (a >= 24 && a <= 42))) {
                nco[static_cast<std::size_t>(a - 11)] = word;
            }
            for (int s = 0; s < 63; ++s) {
                const std::uint8_t* slot = frame + 8 + 8 * s;
                const auto i = static_cast<std::int16_t>((slot[4] << 8) | slot[5]);
                const auto q = static_cast<std::int16_t>((slot[6] << 8) | slot[7]);
                tx.emplace_back(i / 32767.0f, q / 32767.0f);
                if (w.mox()) loop.emplace_back(-i / 32767.0, q / 32767.0);
            }
            // Decided frame by frame, so a frame without MOX discards what is still queued, and
            // the next transmission has to fill the FIFO afresh.
            if (!w.mox()) {
                loop.clear();
                loopPlaying = false;
                loopPosition = 0.0;
            }
            while (loop.size() > loopLimit) loop.pop_front();
        }
    }

    // Lock held. The transmitted signal as a receiver with its NCO at `ncoHz`
    // hears it at its sample `s` of this datagram and time `t`; 0 while the
    // FIFO fills.
    std::complex<double> looped(double ncoHz, int s, double t) const
    {
        if (!loopPlaying || loopGain == 0.0) return {};
        // Picks the transmit sample due at this receive sample. At 192000 Hz, s = 0 to 3 advance
        // by 0.25 each, so from position 0 all four hear sample 0.
        const auto k = static_cast<std::size_t>(loopPosition + s * 48000.0 / rate);
        if (k >= loop.size()) return {};
        const double phase = 2.0 * std::numbers::pi * (static_cast<double>(txNco) - ncoHz) * t;
        return loopGain * loop[k] * std::polar(1.0, phase);
    }

    // Lock held. Before a datagram of `samples` per receiver: starts playing a
    // filled FIFO; after it: drops what was played, and stops on an underrun.
    void loopBefore()
    {
        if (!loopPlaying && loop.size() >= loopStart) {
            loopPlaying = true;
            loopPosition = 0.0;
        }
    }
    void loopAfter(int samples)
    {
        if (!loopPlaying) return;
        // Converts receive samples to transmit samples and carries the fraction over. With four
        // receivers at 192000 Hz a datagram has 38 samples, which is 9.5 transmit samples: 9 are
        // dropped and 0.5 remains for the next datagram.
        loopPosition += samples * 48000.0 / rate;
        const auto played = static_cast<std::size_t>(loopPosition);
        if (played > loop.size()) {
            loop.clear();
            loopPlaying = false;
            loopPosition = 0.0;
            return;
        }
        loop.erase(loop.begin(), loop.begin() + static_cast<long>(played));
        loopPosition -= static_cast<double>(played);
    }

    void pace()
    {
        // Also ends the chain when the timer had already fired before a stop could cancel it.
        if (!sim.streaming_.load()) return;
        int perDatagram = 0;
        int r = 1;
        {
            std::lock_guard guard(lock);
            r = receivers;
            // Samples per receiver in both frames. Two receivers take 14 bytes a group, so 504 /
            // 14 = 36 groups a frame and 72 samples a datagram, due every 1.5 ms at 48000 Hz.
            perDatagram = 2 * (504 / (6 * r + 2));
            const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * perDatagram / rate));
            // Adding to the previous deadline rather than to the current time keeps late wake-ups
            // from accumulating; after a stall, overdue datagrams follow at once. It advances in
            // step mode too, so leaving that mode causes no burst.
            next += period;
        }
        if (!sim.stepMode_.load()) sendIqNow();
        pacer.expires_at(next);
        pacer.async_wait([this](const boost::system::error_code& e) {
            if (!e) pace();
        });
    }

    void sendIqNow()
    {
        // Shared with the completion handler, because the buffer must outlive this call until the
        // asynchronous send is done.
        auto d = std::make_shared<std::vector<std::uint8_t>>(1032, 0);
        std::vector<std::uint8_t>& b = *d;
        const std::uint32_t seq = sim.sequence_.fetch_add(1);
        b[0] = 0xEF;
        b[1] = 0xFE;
        b[2] = 0x01;
        b[3] = 0x06;
        b[4] = static_cast<std::uint8_t>(seq >> 24);
        b[5] = static_cast<std::uint8_t>(seq >> 16);
        b[6] = static_cast<std::uint8_t>(seq >> 8);
        b[7] = static_cast<std::uint8_t>(seq);
        std::lock_guard guard(lock);
        if (!havePeer) return;
        const std::uint8_t marker = sim.marker_.load();
        // A marker naming an active receiver limits the datagram to the receivers up to it: marker
        // 1 with four receivers gives n = 2.
        const int n = marker != 0x7F && marker < receivers ? marker + 1 : receivers;
        // Six bytes per receiver plus two that stay zero. Three receivers give 504 / 20 = 25
        // groups, and the last four bytes of the frame stay zero as well.
        const int groups = 504 / (6 * n + 2);
        const double h = clock / 2.0;
        loopBefore();
        for (int f = 0; f < 2; ++f) {
            std::uint8_t* frame = b.data() + 8 + 512 * f;
            frame[0] = frame[1] = 0x7F;
            frame[2] = marker;
            const int a = statusAddress;
            // Status addresses rotate by frame, so a full round of four takes two datagrams.
            statusAddress = (statusAddress + 1) % 4;
            const bool mox = !words.empty() && words.back().mox();
            // Address in the bits from 3 up, key in bit 2, MOX in bit 0: address 2 with both set
            // is 0x15.
            frame[3] = static_cast<std::uint8_t>((a << 3) | (mox ? 1 : 0) | (sim.key_.load() ? 4 : 0));
            if (a == 0) {
                frame[4] = sim.overload_.load() ? 1 : 0;
                frame[6] = mox ? 0x20 : 0;
            } else {
                frame[4] = static_cast<std::uint8_t>(ain[static_cast<std::size_t>(a)][0] >> 8);
                frame[5] = static_cast<std::uint8_t>(ain[static_cast<std::size_t>(a)][0]);
                frame[6] = static_cast<std::uint8_t>(ain[static_cast<std::size_t>(a)][1] >> 8);
                frame[7] = static_cast<std::uint8_t>(ain[static_cast<std::size_t>(a)][1]);
            }
            for (int r = 0; r < n; ++r) {
                const double ncoHz = nco[static_cast<std::size_t>(r)];
                for (int g = 0; g < groups; ++g) {
                    // Time runs on from the samples already sent, which keeps the tone phase
                    // continuous across frames and datagrams.
                    const double t = static_cast<double>(samplesSent[static_cast<std::size_t>(r)] + g) / rate;
                    double re = 0.0;
                    double im = 0.0;
                    bool odd = false;
                    for (const simTone& tone : tones) {
                        // Folds a tone the way the ADC aliases it. With h = 36.864 MHz, 50 MHz
                        // lies in zone 1 with a rest of 13.136 MHz and folds to 23.728 MHz; the
                        // spectrum is mirrored in odd zones, hence the negated offset.
                        const auto zone = static_cast<std::int64_t>(tone.frequency / h);
                        odd = (zone & 1) != 0;
                        const double rest = std::fmod(tone.frequency, h);
                        const double folded = odd ? h - rest : rest;
                        const double offset = odd ? -(folded - ncoHz) : folded - ncoHz;
                        const double phase = 2.0 * std::numbers::pi * offset * t;
                        re += tone.amplitude * std::cos(phase);
                        im += tone.amplitude * std::sin(phase);
                    }
                    std::uint8_t* p = frame + 8 + (6 * n + 2) * g + 6 * r;
                    // Below the Nyquist frequency the board's I carries our imaginary part.
                    // The loop-back is placed by NCO words alone, already the
                    // board's folded view, where I is the imaginary part in every zone.
                    const std::complex<double> l = looped(ncoHz, groups * f + g, t);
                    putSample24(p, (odd ? re : im) + l.imag());
                    putSample24(p + 3, (odd ? im : re) + l.real());
                }
                samplesSent[static_cast<std::size_t>(r)] += static_cast<std::uint64_t>(groups);
            }
        }
        loopAfter(2 * groups);
        socket.async_send_to(asio::buffer(b), peer, [d](const boost::system::error_code&, std::size_t) {});
        if (sim.wideband_.load()) sendWideband();
    }

    // Lock held.
    void sendWideband()
    {
        auto d = std::make_shared<std::vector<std::uint8_t>>(1032, 0);
        std::vector<std::uint8_t>& b = *d;
        // Wideband datagrams are numbered by their own counter, which a start command does not
        // reset.
        const std::uint32_t seq = sim.widebandSequence_.fetch_add(1);
        b[0] = 0xEF;
        b[1] = 0xFE;
        b[2] = 0x01;
        b[3] = 0x04;
        for (int k = 0; k < 4; ++k) b[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(seq >> (24 - 8 * k));
        const auto peak = static_cast<std::uint16_t>(sim.widebandPeak_.load());
        b[8] = static_cast<std::uint8_t>(peak);
        b[9] = static_cast<std::uint8_t>(peak >> 8);
        socket.async_send_to(asio::buffer(b), peer, [d](const boost::system::error_code&, std::size_t) {});
    }
};

HpsdrSim::HpsdrSim(std::string address) : impl_(std::make_unique<Impl>(*this)), address_(std::move(address))
{
    boost::system::error_code e;
    impl_->socket.open(udp::v4(), e);
    if (!e) impl_->socket.bind(udp::endpoint(asio::ip::make_address(address_, e), 1024), e);
    if (!e) impl_->socket.set_option(asio::socket_base::receive_buffer_size(1 << 22), e);
    listening_ = !e;
    if (!listening_) return;
    // Must come before the thread starts: with no pending operation, run() would return at once.
    impl_->receive();
    impl_->thread = std::thread([this] { impl_->context.run(); });
}

// The thread has to be joined before members go, since its handlers use both the Impl and this
// object's atomics. It exists only if the constructor got as far as listening.
HpsdrSim::~HpsdrSim()
{
    if (impl_->thread.joinable()) {
        impl_->context.stop();
        impl_->thread.join();
    }
}

// Returns a copy made under the lock, so a test can walk it while the network thread goes on
// recording.
std::vector<std::vector<std::uint8_t>> HpsdrSim::datagrams() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->datagrams;
}

std::vector<simControlWord> HpsdrSim::words() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->words;
}

std::vector<std::complex<float>> HpsdrSim::txSamples() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->tx;
}

// Drops the recordings but keeps rate, receivers, NCO words and the loop-back FIFO. Status frames
// take MOX from the last recorded word, so they report it off until the next control packet.
void HpsdrSim::clear()
{
    std::lock_guard guard(impl_->lock);
    impl_->datagrams.clear();
    impl_->words.clear();
    impl_->tx.clear();
}

void HpsdrSim::addTone(simTone t)
{
    std::lock_guard guard(impl_->lock);
    impl_->tones.push_back(t);
}

void HpsdrSim::setLoopback(double gain)
{
    std::lock_guard guard(impl_->lock);
    // A NaN would pass through the clamp in putSample24 unchanged, so a non-finite gain turns the
    // loop-back off.
    impl_->loopGain = std::isfinite(gain) ? gain : 0.0;
}

void HpsdrSim::setAin(int address, std::uint16_t first, std::uint16_t second)
{
    // Address 0 is excluded because its status frame carries the overload flag and transmit-buffer
    // level instead.
    if (address < 1 || address > 3) return;
    std::lock_guard guard(impl_->lock);
    impl_->ain[static_cast<std::size_t>(address)] = {first, second};
}

void HpsdrSim::sendIq(int count)
{
    // Posted so that the socket stays on the network thread. The datagrams go out back to back,
    // without pacing.
    asio::post(impl_->context, [this, count] {
        for (int k = 0; k < count; ++k) impl_->sendIqNow();
    });
}

void HpsdrSim::skipSequence(std::uint32_t count)
{
    asio::post(impl_->context, [this, count] { sequence_.fetch_add(count); });
}

void HpsdrSim::sendRaw(std::vector<std::uint8_t> bytes)
{
    // The bytes move into shared storage that lasts through both the queued call and the send.
    // Without a known peer they are dropped.
    asio::post(impl_->context, [this, d = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))] {
        std::lock_guard guard(impl_->lock);
        if (!impl_->havePeer) return;
        impl_->socket.async_send_to(asio::buffer(*d), impl_->peer, [d](const boost::system::error_code&, std::size_t) {});
    });
}

} // namespace vc
