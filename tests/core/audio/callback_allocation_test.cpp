// The sound callbacks allocate nothing: every operator new in this program is
// counted, and the callbacks' thread must not add to the count.
#include "core/audio/audio_device_tables.h"
#include "core/audio/audio_inp_stream.h"
#include "core/audio/audio_input_device.h"
#include "core/audio/audio_op_stream.h"
#include "core/audio/audio_output_device.h"
#include "core/audio/audio_ring.h"
#include "fake_audio_provider.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
thread_local long allocations = 0;
}

// These replace the global operators; GCC cannot see that the pair matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vc {
namespace {

using test::simulatedClock;

TEST(CallbackAllocation, CounterSeesAllocations)
{
    const long before = allocations;
    auto p = std::make_unique<std::vector<float>>(16);
    EXPECT_GT(allocations, before);
}

TEST(CallbackAllocation, EightRingsWithSidetoneAndChanges)
{
    spdlog::set_level(spdlog::level::err);
    auto provider = std::make_shared<test::fakeAudioProvider>(1, 1);
    auto tables = std::make_shared<audioDeviceTables>(provider, simulatedClock);
    publishAudioDevices(tables);
    std::vector<std::unique_ptr<audioOpStream>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<audioOpStream>(simulatedClock));
        streams.back()->setStreamId(1);
    }
    provider->runJobs();
    std::vector<float> out(512);
    streams[3]->setSidetoneKey(true);
    for (int k = 0; k < 40; ++k) {
        for (auto& s : streams) s->write(buff<float>(512, 0.01f), true, false, 0.3f);
        test::advanceMs(10.667);
        const long before = allocations;
        provider->callOutput(1, out.data(), 256); // the first one also takes up the eight rings
        provider->callOutput(1, out.data(), 256);
        ASSERT_EQ(allocations, before) << k;
    }
    streams[5]->setStreamId(0); // a change of the ring set
    const long before = allocations;
    provider->callOutput(1, out.data(), 256);
    EXPECT_EQ(allocations, before);

    audioInpStream mic(1, simulatedClock);
    provider->runJobs();
    std::vector<float> in(256, 0.5f);
    const long beforeInput = allocations;
    for (int k = 0; k < 10; ++k) provider->callInput(1, in.data(), 256);
    EXPECT_EQ(allocations, beforeInput);
    withdrawAudioDevices(tables.get());
    provider->Close();
}

} // namespace
} // namespace vc
