/*
 * Acts as a radio board on UDP: it takes the engine's commands on four ports, logs them with their
 * arrival times, and streams synthetic receiver, microphone, status and wideband datagrams back to
 * whoever sent the last valid command. One network thread owns the counters and sequence numbers,
 * and a test reaches these by posting work to it. Settings and the command log are shared under
 * lock. The run bit starts pace(), which re-arms its own timer until the bit falls; a test can
 * also send single packets itself.
 */
#include "tools/hpsdr-sim/hpsdr_p2_sim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/net/wire_bytes.h"
#include "platform/datagram_arrival.h"

namespace vc {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using steadyClock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t commandPorts[4] = {1024, 1025, 1026, 1027};
// Exact length wanted on the port at the same index; a datagram of another length is counted as a
// fault and not logged.
constexpr std::size_t commandBytes[4] = {60, 1444, 60, 1444};
constexpr std::uint16_t statusPort = 1025;
constexpr std::uint16_t microphonePort = 1026;
constexpr std::uint16_t widebandPort = 1027;
constexpr std::uint16_t firstDdcPort = 1035;
constexpr int samplesPerDdc = 238;
constexpr double microphoneRate = 750.0;
constexpr double statusRate = 10.0;
constexpr double widebandRate = 200.0;
constexpr auto tick = std::chrono::milliseconds(1);

using datagram = std::shared_ptr<std::vector<std::uint8_t>>;

} // namespace

struct HpsdrP2Sim::Impl {
    HpsdrP2Sim& sim;
    asio::io_context context;
    std::array<std::unique_ptr<udp::socket>, 4> command;
    std::array<std::unique_ptr<udp::socket>, ddcPorts> ddc;
    // One buffer for each command socket, as all four have a receive pending at once. The size
    // exceeds the longest command, so an overlong datagram cannot be cut down to a valid length.
    std::array<std::array<std::uint8_t, 2048>, 4> in{};
    std::array<udp::endpoint, 4> from;
    asio::steady_timer pacer{context};
    std::thread thread;

    // Guards the members from commands down to random. A holder must not call sendTo, which takes
    // it too.
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<simCommand> commands;
    udp::endpoint peer;
    bool havePeer = false;
    std::uint32_t enabled = 0;
    std::array<int, ddcPorts> rates{};
    std::array<std::uint32_t, ddcPorts> words{};
    std::vector<simTone> tones;
    double noise = 0.0;
    bool wideband = false;
    std::int16_t widebandPeak = 16384;
    std::minstd_rand random{12345};

    // Network thread only: what each stream has sent since the run bit rose.
    steadyClock::time_point started;
    std::array<std::uint64_t, ddcPorts> ddcCount{};
    std::array<std::uint32_t, ddcPorts> ddcSequence{};
    std::array<std::uint64_t, ddcPorts> samplesSent{};
    std::uint64_t microphoneCount = 0, statusCount = 0, widebandCount = 0;
    std::uint32_t microphoneSequence = 0, statusSequence = 0, widebandSequence = 0;
    std::array<std::atomic<std::uint32_t>, ddcPorts> sent{};

    explicit Impl(HpsdrP2Sim& s) : sim(s) {}

    // Re-armed only after handle() is done with in[k], which the next datagram overwrites. Errors
    // other than a cancelled operation do not end the loop.
    void receive(std::size_t k)
    {
        command[k]->async_receive_from(asio::buffer(in[k]), from[k], [this, k](const boost::system::error_code& e, std::size_t n) {
            if (e == asio::error::operation_aborted) return;
            if (!e) handle(k, n);
            receive(k);
        });
    }

    void handle(std::size_t k, std::size_t n)
    {
        const std::uint8_t* b = in[k].data();
        if (n != commandBytes[k]) {
            ++sim.faults_;
            return;
        }
        const auto stamp = platform::lastDatagramArrival(command[k]->native_handle());
        bool start = false;
        {
            std::lock_guard guard(lock);
            commands.push_back({commandPorts[k], stamp.value_or(steadyClock::now()), std::vector<std::uint8_t>(b, b + n)});
            peer = from[k];
            havePeer = true;
            if (k == 1) {
                // Enable bits, low byte first: b[7] = 5 and b[8] = 0 set bits 0 and 2.
                enabled = std::uint32_t{b[7]} | (std::uint32_t{b[8]} << 8);
                // Rates come in kHz, high byte first: bytes 0 and 192 give 192000.
                for (int i = 0; i < ddcPorts; ++i) rates[static_cast<std::size_t>(i)] = ((b[18 + 6 * i] << 8) | b[19 + 6 * i]) * 1000;
            }
            if (k == 3) {
                for (int i = 0; i < ddcPorts; ++i) words[static_cast<std::size_t>(i)] = be32(b + 9 + 4 * i);
                const bool run = (b[4] & 1) != 0;
                // Only the change from stopped to running counts as a start. A repeated command
                // with the run bit set finds running_ already true and leaves the counters alone.
                start = run && !sim.running_.exchange(run);
                if (!run) sim.running_.store(false);
            }
        }
        arrived.notify_all();
        if (start) {
            started = steadyClock::now();
            ddcCount.fill(0);
            // A board counts every stream from 0 again after a start.
            ddcSequence.fill(0);
            microphoneCount = statusCount = widebandCount = 0;
            // Moving the expiry also cancels a wait still pending from an earlier run, so that its
            // chain of ticks ends.
            pacer.expires_at(started);
            pace();
        }
    }

    // Paced on absolute deadlines: every tick sends what is due since the start.
    void pace()
    {
        if (!sim.running_.load()) return;
        if (!sim.stepMode_.load()) {
            const double elapsed = std::chrono::duration<double>(steadyClock::now() - started).count();
            std::uint32_t mask = 0;
            std::array<int, ddcPorts> r{};
            bool wide = false;
            {
                std::lock_guard guard(lock);
                mask = enabled;
                r = rates;
                wide = wideband;
            }
            for (int i = 0; i < ddcPorts; ++i) {
                const auto u = static_cast<std::size_t>(i);
                if ((mask & (1u << i)) == 0 || r[u] <= 0) continue;
                // At 48000 samples a second and 1.0 s since the start, 48000 / 238 gives 201
                // packets due. The loop sends the difference to ddcCount, so a late tick catches
                // up.
                const auto due = static_cast<std::uint64_t>(elapsed * r[u] / samplesPerDdc);
                for (; ddcCount[u] < due; ++ddcCount[u]) sendDdcNow(i);
            }
            for (const auto due = static_cast<std::uint64_t>(elapsed * microphoneRate); microphoneCount < due; ++microphoneCount)
                sendMicrophoneNow();
            for (const auto due = static_cast<std::uint64_t>(elapsed * statusRate); statusCount < due; ++statusCount)
                sendStatusNow();
            if (wide)
                for (const auto due = static_cast<std::uint64_t>(elapsed * widebandRate); widebandCount < due; ++widebandCount)
                    sendWidebandNow();
        }
        // Counted from the previous expiry and not from now, so lateness does not add up from tick
        // to tick.
        pacer.expires_at(pacer.expiry() + tick);
        pacer.async_wait([this](const boost::system::error_code& e) {
            if (!e) pace();
        });
    }

    // Drops the datagram while no command has named a peer. The handler keeps d, whose bytes must
    // live until the send is complete.
    void sendTo(udp::socket& s, datagram d)
    {
        udp::endpoint to;
        {
            std::lock_guard guard(lock);
            if (!havePeer) return;
            to = peer;
        }
        s.async_send_to(asio::buffer(*d), to, [d](const boost::system::error_code&, std::size_t) {});
    }

    // Ports 1024 to 1027 pick the command sockets, others count from 1035. A port out of range
    // falls to the nearest end, so 1030 picks ddc[0] just as 1035 does.
    udp::socket& portSocket(std::uint16_t port)
    {
        if (port >= 1024 && port <= 1027) return *command[port - 1024u];
        return *ddc[static_cast<std::size_t>(std::clamp<int>(port - firstDdcPort, 0, ddcPorts - 1))];
    }

    void sendDdcNow(int i)
    {
        const auto u = static_cast<std::size_t>(i);
        auto d = std::make_shared<std::vector<std::uint8_t>>(1444, 0);
        std::uint8_t* b = d->data();
        putBe32(b, ddcSequence[u]++);
        b[13] = 24;  // bits a sample
        b[15] = 238; // samples
        {
            std::lock_guard guard(lock);
            // The phase word is a fraction of clock in steps of 1/2^32: 0x40000000 puts the centre
            // at a quarter of clock.
            const double centre = words[u] * static_cast<double>(clock) / 4294967296.0;
            // Keeps the division below valid when a test sends before any rate was set.
            const int rate = std::max(rates[u], 1);
            // The engine reads the board's I as its Q below the Nyquist frequency and in every even zone.
            const bool firstIsImaginary = (static_cast<std::int64_t>(centre / (clock / 2.0)) & 1) == 0;
            std::vector<std::complex<double>> z(samplesPerDdc);
            for (const simTone& t : tones) {
                // The phase follows from the samples already sent, so a tone runs on without a
                // jump from packet to packet while centre and rate stay the same. Within the
                // packet one multiplication per sample turns it: 1000 Hz above the centre at 48000
                // is 1/48 turn each.
                const double step = 2.0 * std::numbers::pi * (t.frequency - centre) / rate;
                const double phase0 = std::fmod(step * static_cast<double>(samplesSent[u]), 2.0 * std::numbers::pi);
                std::complex<double> w = std::polar(t.amplitude, phase0);
                const std::complex<double> rotate = std::polar(1.0, step);
                for (auto& s : z) {
                    s += w;
                    w *= rotate;
                }
            }
            if (noise > 0.0) {
                // Each part gets a deviation of noise / sqrt(2), which makes noise the RMS
                // magnitude of the complex sample.
                std::normal_distribution<double> g(0.0, noise / std::numbers::sqrt2);
                for (auto& s : z) s += std::complex<double>(g(random), g(random));
            }
            // A centre below clock / 2 gives quotient 0, so the imaginary part goes first; from
            // clock / 2 up to clock it is 1 and the real part does.
            for (int k = 0; k < samplesPerDdc; ++k) {
                std::uint8_t* p = b + 16 + 6 * k;
                const std::complex<double> s = z[static_cast<std::size_t>(k)];
                putSample24(p, firstIsImaginary ? s.imag() : s.real());
                putSample24(p + 3, firstIsImaginary ? s.real() : s.imag());
            }
        }
        samplesSent[u] += samplesPerDdc;
        sent[u].fetch_add(1);
        sendTo(*ddc[u], std::move(d));
    }

    void sendMicrophoneNow()
    {
        auto d = std::make_shared<std::vector<std::uint8_t>>(132, 0);
        putBe32(d->data(), microphoneSequence++);
        sim.microphoneSent_.fetch_add(1);
        sendTo(*command[microphonePort - 1024u], std::move(d));
    }

    void sendStatusNow()
    {
        auto d = std::make_shared<std::vector<std::uint8_t>>(60, 0);
        putBe32(d->data(), statusSequence++);
        (*d)[5] = sim.overload_.load() ? 1 : 0;
        sendTo(*command[statusPort - 1024u], std::move(d));
    }

    void sendWidebandNow()
    {
        // After the sequence number only the first 16-bit value is set, high byte first: 16384
        // goes out as 0x40, 0x00. The rest stays zero.
        auto d = std::make_shared<std::vector<std::uint8_t>>(1028, 0);
        putBe32(d->data(), widebandSequence++);
        std::int16_t peak = 0;
        {
            std::lock_guard guard(lock);
            peak = widebandPeak;
        }
        (*d)[4] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(peak) >> 8);
        (*d)[5] = static_cast<std::uint8_t>(peak);
        sendTo(*command[widebandPort - 1024u], std::move(d));
    }

    // Hands body to the network thread and returns without waiting for it. Posted bodies run in
    // order, so a setSequence between two sendDdc calls takes effect between their packets.
    template <class F>
    void onThread(F body)
    {
        asio::post(context, std::move(body));
    }
};

HpsdrP2Sim::HpsdrP2Sim(std::string address) : impl_(std::make_unique<Impl>(*this)), address_(std::move(address))
{
    // One error code runs through all the binds: after a first failure the remaining steps are
    // skipped, listening_ is false and no thread is started.
    boost::system::error_code e;
    const auto a = asio::ip::make_address(address_, e);
    const auto bind = [&](std::unique_ptr<udp::socket>& s, std::uint16_t port) {
        s = std::make_unique<udp::socket>(impl_->context);
        if (!e) s->open(udp::v4(), e);
        if (!e) s->bind(udp::endpoint(a, port), e);
        if (!e) s->set_option(asio::socket_base::receive_buffer_size(1 << 22), e);
        if (!e) s->set_option(asio::socket_base::send_buffer_size(1 << 22), e);
        // Commands carry their arrival time: the kernel's stamp, which a late network
        // thread does not shift.
        if (!e) platform::stampDatagramArrivals(s->native_handle());
    };
    for (std::size_t k = 0; k < 4; ++k) bind(impl_->command[k], commandPorts[k]);
    for (std::size_t i = 0; i < ddcPorts; ++i) bind(impl_->ddc[i], static_cast<std::uint16_t>(firstDdcPort + i));
    listening_ = !e;
    if (!listening_) return;
    for (std::size_t k = 0; k < 4; ++k) impl_->receive(k);
    impl_->thread = std::thread([this] { impl_->context.run(); });
}

HpsdrP2Sim::~HpsdrP2Sim()
{
    if (impl_->thread.joinable()) {
        impl_->context.stop();
        impl_->thread.join();
    }
}

std::vector<simCommand> HpsdrP2Sim::commands() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->commands;
}

std::vector<simCommand> HpsdrP2Sim::commandsTo(std::uint16_t port) const
{
    std::vector<simCommand> out;
    std::lock_guard guard(impl_->lock);
    for (const auto& c : impl_->commands)
        if (c.port == port) out.push_back(c);
    return out;
}

std::size_t HpsdrP2Sim::commandCount() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->commands.size();
}

bool HpsdrP2Sim::waitForCommands(std::size_t n, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(impl_->lock);
    return impl_->arrived.wait_for(guard, limit, [&] { return impl_->commands.size() >= n; });
}

void HpsdrP2Sim::clear()
{
    std::lock_guard guard(impl_->lock);
    impl_->commands.clear();
}

std::uint32_t HpsdrP2Sim::enabledMask() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->enabled;
}

int HpsdrP2Sim::rate(int ddc) const
{
    std::lock_guard guard(impl_->lock);
    return impl_->rates[static_cast<std::size_t>(std::clamp(ddc, 0, ddcPorts - 1))];
}

std::uint32_t HpsdrP2Sim::phaseWord(int ddc) const
{
    std::lock_guard guard(impl_->lock);
    return impl_->words[static_cast<std::size_t>(std::clamp(ddc, 0, ddcPorts - 1))];
}

void HpsdrP2Sim::addTone(simTone t)
{
    std::lock_guard guard(impl_->lock);
    impl_->tones.push_back(t);
}

void HpsdrP2Sim::setNoise(double amplitude)
{
    std::lock_guard guard(impl_->lock);
    // NaN and infinities become 0, and so do negative amplitudes, leaving the noise off.
    impl_->noise = std::isfinite(amplitude) ? std::max(amplitude, 0.0) : 0.0;
}

void HpsdrP2Sim::setWideband(bool on, std::int16_t peak)
{
    std::lock_guard guard(impl_->lock);
    impl_->wideband = on;
    impl_->widebandPeak = peak;
}

std::uint32_t HpsdrP2Sim::ddcSent(int ddc) const { return impl_->sent[static_cast<std::size_t>(std::clamp(ddc, 0, ddcPorts - 1))].load(); }

// Works with the run bit clear too, as long as a command has made a peer known. ddcCount is
// untouched, so packets due from pace() still come in addition.
void HpsdrP2Sim::sendDdc(int ddc, int count)
{
    const int i = std::clamp(ddc, 0, ddcPorts - 1);
    impl_->onThread([this, i, count] {
        for (int k = 0; k < count; ++k) impl_->sendDdcNow(i);
    });
}

// Sets the number of the next packet: after packets 0 to 4, a sequence of 10 shows the engine a
// gap of five.
void HpsdrP2Sim::setSequence(int ddc, std::uint32_t sequence)
{
    const auto u = static_cast<std::size_t>(std::clamp(ddc, 0, ddcPorts - 1));
    impl_->onThread([this, u, sequence] { impl_->ddcSequence[u] = sequence; });
}

void HpsdrP2Sim::sendMicrophone(int count)
{
    impl_->onThread([this, count] {
        for (int k = 0; k < count; ++k) impl_->sendMicrophoneNow();
    });
}

void HpsdrP2Sim::sendStatus()
{
    impl_->onThread([this] { impl_->sendStatusNow(); });
}

void HpsdrP2Sim::sendWideband(int count)
{
    impl_->onThread([this, count] {
        for (int k = 0; k < count; ++k) impl_->sendWidebandNow();
    });
}

void HpsdrP2Sim::sendFrom(std::uint16_t port, std::vector<std::uint8_t> bytes)
{
    impl_->onThread([this, port, d = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))] {
        impl_->sendTo(impl_->portSocket(port), d);
    });
}

// Returns once all work posted earlier has run. It needs a live network thread, so call it only
// when the sockets were bound. done can be captured by reference because this call waits for it.
void HpsdrP2Sim::flush()
{
    std::promise<void> done;
    impl_->onThread([&] { done.set_value(); });
    done.get_future().wait();
}

std::string HpsdrP2Sim::engineAddress() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->havePeer ? impl_->peer.address().to_string() : std::string();
}

std::uint16_t HpsdrP2Sim::enginePort() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->havePeer ? impl_->peer.port() : 0;
}

// Sends one datagram with a chosen source, on a socket of its own and without the network thread.
// The source must be a local address with a free port; a failed bind or send throws.
void forgeDatagram(const std::string& fromAddress, std::uint16_t fromPort, const std::string& toAddress,
                   std::uint16_t toPort, const std::vector<std::uint8_t>& bytes)
{
    asio::io_context context;
    udp::socket s(context, udp::endpoint(asio::ip::make_address(fromAddress), fromPort));
    s.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address(toAddress), toPort));
}

} // namespace vc
