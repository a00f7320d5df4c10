// Receiver allocation on plain transceiver descriptions: which receiver feeds
// whom, where receivers end up tuned, and the diagnostic lines on standard output.
#include "core/radio/receiver_allocation.h"

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace vc {
namespace {

// Runs the receiver allocation without a radio: plain transceiver descriptions and a receiver
// table go in, and tests read the resulting slots and frequencies from the same objects. A
// transceiver's slot n holds the index of the receiver that feeds it from ADC n, or -1 for none.
// Each operation takes a fresh snapshot of the transceivers and works through a temporary
// allocator, so whatever persists is in the table, the slots, the settings and the guard band. The
// hardware is a pair of callbacks that count tune and add requests.
struct Transceiver {
    std::int64_t vfo;
    std::int32_t low = -3000;
    std::int32_t high = 3000;
    receiverSlotArray slots{};
    explicit Transceiver(std::int64_t f, std::int32_t slot0 = 0) : vfo(f)
    {
        for (auto& s : slots) s = -1;
        slots[0] = slot0;
    }
};

struct Allocation : ::testing::Test {
    receiverTable table;
    allocationSettings settings;
    std::int32_t guardBand = 1000;
    int tunes = 0;
    int adds = 0;
    // When false, an add request is counted but the table does not grow, as with a radio that
    // cannot supply another receiver.
    bool addAppends = true;
    receiverHardware hardware{[this](std::int64_t f) {
                                  ++adds;
                                  if (addAppends) table.append(f);
                              },
                              [this] { ++tunes; }};
    std::deque<Transceiver> vtrxs; // stable addresses for the slot pointers
    test::LogCapture log;

    // The table starts with a single receiver tuned to 0; tests that need another append it or let
    // the allocation ask for it.
    Allocation() { table.append(0); }

    Transceiver& add(std::int64_t f, std::int32_t slot0 = 0) { return vtrxs.emplace_back(f, slot0); }

    // Frequencies and filter edges are copied, but the slots are passed by pointer. The allocation
    // therefore writes to the real transceivers, while a frequency changed after this call is not
    // seen.
    std::vector<receiverUser> users()
    {
        std::vector<receiverUser> out;
        for (auto& v : vtrxs) out.push_back({v.vfo, v.low, v.high, &v.slots});
        return out;
    }
    std::size_t indexOf(const Transceiver& v) const
    {
        // Matched by address, since several transceivers may have the same frequency. An unknown
        // one yields the list size, which is not a valid index.
        for (std::size_t i = 0; i < vtrxs.size(); ++i)
            if (&vtrxs[i] == &v) return i;
        return vtrxs.size();
    }
    // Retunes one transceiver the way its vfo hook does.
    void place(Transceiver& v, std::int64_t f, std::int32_t mask = 1)
    {
        // The new frequency is stored before the snapshot is taken, so the list and the separate
        // argument agree.
        v.vfo = f;
        const auto u = users();
        receiverAllocation{table, settings, guardBand, hardware}.place(u, indexOf(v), f, mask);
    }
    void replan(bool apply = true)
    {
        const auto u = users();
        // The guard band member is updated by this call, which lets a test check the value the
        // plan worked with.
        receiverAllocation{table, settings, guardBand, hardware}.replan(u, apply);
    }
    bool covers(std::int64_t index, const Transceiver& v) const
    {
        return receiverCovers(table, settings, index, v.vfo, v.low, v.high);
    }
};

constexpr std::int64_t base = 7000000;

struct GuardCase {
    std::int32_t rate;
    double ratio;
    std::int32_t expected;
};

TEST_F(Allocation, GuardBandFollowsTheRatio)
{
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    // Half of the unused part of the rate: 48000 * (1 - 0.95) / 2 = 1200. A ratio above 1 gives a
    // negative guard, 48000 * (1 - 1.5) / 2 = -12000.
    const GuardCase cases[] = {
        {48000, 0.95, 1200},
        {192000, 0.8, 19200},
        {48000, 1.0, 0},
        {48000, 1.5, -12000},
        // The front end sets the ratio unchecked: out-of-range guards saturate.
        {48000, -1e12, most},
        {48000, 1e12, least},
        {48000, std::numeric_limits<double>::quiet_NaN(), 0},
        {48000, std::numeric_limits<double>::infinity(), least},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(guardBandFor(c.rate, c.ratio), c.expected);
    }
}

// Frequencies near the ends of the 64-bit range, as a front end may set them:
// a pass band must not wrap around and look as if a receiver at 7 MHz held it.
TEST_F(Allocation, FarOutFrequenciesNeverLandOnANearbyReceiver)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    struct FarCase {
        std::int64_t vfo;
        std::int64_t offset;
    };
    // The first frequency overflows when the upper filter edge is added, the second when the
    // offset is taken off, and the third underflows at the lower edge.
    const FarCase cases[] = {
        {most - 1000, 0},
        {most, least},
        {least + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vfo);
        vtrxs.clear();
        settings.transceiverOffset = 0;
        table[0].frequency = base;
        // A second transceiver on the receiver is needed here. Without it the far one would be
        // alone and could simply take the receiver over.
        add(base);
        Transceiver& far = add(c.vfo, -1);
        settings.transceiverOffset = c.offset;
        place(far, c.vfo);
        EXPECT_EQ(far.slots[0].load(), -1); // two users, one receiver that cannot hold both
        EXPECT_EQ(table[0].frequency.load(), base);
        EXPECT_FALSE(receiverCovers(table, settings, 0, c.vfo, -3000, 3000));
    }
}

struct RatioCoverCase {
    double ratio;
    bool expected;
};

TEST_F(Allocation, ReceiverCoversSaturatesAFarOutRatio)
{
    table[0].frequency = base;
    // The usable half width is 48000 * ratio / 2. A huge positive ratio must saturate and cover
    // the band, a negative one leaves no width, and a value that is not a number covers nothing.
    const RatioCoverCase cases[] = {
        {0.95, true},
        {1e300, true}, // the whole band and more is usable
        {std::numeric_limits<double>::infinity(), true},
        {-1e300, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        settings.validBandwidthRatio = c.ratio;
        EXPECT_EQ(receiverCovers(table, settings, 0, base, -3000, 3000), c.expected);
    }
}

// A lone transceiver on receiver 0 centred at its frequency, moved by `step`.
struct LoneMove {
    std::int64_t step;
    std::int64_t centreAfter;
};

TEST_F(Allocation, ALoneTransceiverKeepsRecentresOrTakesOverItsReceiver)
{
    // The limit for staying is 48000 / 16 = 3000. A step of 5000 still lies inside the usable half
    // width of 22800, yet the receiver follows because the step is larger than that limit.
    const LoneMove cases[] = {
        {2000, base},          // inside the usable band and within rate / 16: stays
        {5000, base + 5000},   // more than 48000 / 16: follows
        {-5000, base - 5000},  // either way
        {30000, base + 30000}, // outside the usable band: taken over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Clearing ends the life of the earlier transceiver, so the reference must be taken anew
        // for each case.
        vtrxs.clear();
        Transceiver& v = add(base);
        table[0].frequency = base;
        place(v, base + c.step);
        EXPECT_EQ(table[0].frequency.load(), c.centreAfter);
        EXPECT_EQ(v.slots[0].load(), 0);
        EXPECT_TRUE(covers(0, v));
    }
    // The fixture starts with 1000, so 1200 shows that placing a transceiver recomputes the guard
    // band from the ratio.
    EXPECT_EQ(guardBand, 1200);
    EXPECT_EQ(adds, 0);
}

TEST_F(Allocation, TwoTransceiversShareThenStretchThenCannotFit)
{
    table[0].frequency = base;
    Transceiver& a = add(base);
    Transceiver& b = add(base + 10000);
    place(a, base);
    place(b, base + 10000);
    EXPECT_EQ(table[0].frequency.load(), base); // shared, nobody moves it
    EXPECT_EQ(b.slots[0].load(), 0);

    // Each pass band is widened by 1000 on either side, so 3000 becomes 4000. The receiver moves
    // to the middle of the joint band, (-4000 + 34000) / 2 = 15000 above `base`.
    place(b, base + 30000); // joint band base-4000 .. base+34000, span 38000 < 45600
    EXPECT_EQ(table[0].frequency.load(), base + 15000);
    EXPECT_TRUE(covers(0, a));
    EXPECT_TRUE(covers(0, b));

    place(b, base + 50000); // span 58000: no room, one receiver only
    // The slot keeps pointing at a receiver that cannot reach the frequency. Code that reads slots
    // must not take a valid index as proof of coverage; receiverCovers() answers that.
    EXPECT_EQ(b.slots[0].load(), 0);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FALSE(covers(0, b));
    EXPECT_EQ(adds, 0);
}

TEST_F(Allocation, ASecondReceiverIsAddedOnTheSameAdcAndEveryBlockRestarts)
{
    settings.maxHwReceivers = 2;
    table[0].frequency = base;
    Transceiver& a = add(base);
    Transceiver& b = add(base);
    place(a, base);
    // The joint span is 58000 against a usable 45600, and the limit of 2 leaves room for one more
    // receiver.
    place(b, base + 50000);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(b.slots[0].load(), 1);
    EXPECT_EQ(a.slots[0].load(), 0);
    EXPECT_EQ(table[1].frequency.load(), base + 50000);
    EXPECT_EQ(table[1].adc.load(), 0);
    // The receiver that was already there is marked as well, so its block restarts together with
    // the new one's.
    EXPECT_TRUE(table[0].restartPending());
    EXPECT_TRUE(table[1].restartPending());
    EXPECT_TRUE(covers(1, b));
}

TEST_F(Allocation, AnAddThatAddsNothingKeepsTheOldReceiverAndIsLogged)
{
    settings.maxHwReceivers = 2;
    addAppends = false;
    table[0].frequency = base;
    Transceiver& a = add(base);
    Transceiver& b = add(base);
    place(a, base);
    place(b, base + 50000);
    // One attempt is made. The table size afterwards, not the call itself, decides whether there
    // is a new receiver to point at, so the slot stays at 0 and no restart is marked.
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(b.slots[0].load(), 0);
    EXPECT_FALSE(table[0].restartPending());
    EXPECT_EQ(log.count("addReceiver added nothing, 7050000 keeps receiver 0"), 1);
}

TEST_F(Allocation, KeepCentreOutOfPassbandMovesTheCentreToTheUpperEdge)
{
    settings.keepCentreOutOfPassband = true;
    table[0].frequency = base;
    Transceiver& v = add(base);
    place(v, base);
    // The upper filter edge of 3000 plus the widening of 1000 puts the centre 4000 up, just
    // outside the pass band.
    EXPECT_EQ(table[0].frequency.load(), base + 4000);
}

TEST_F(Allocation, AdcsOutsideTheMaskLoseTheirSlot)
{
    Transceiver& v = add(base);
    // Slots 1 and 3 are filled although the mask below has only bit 0 set, so both must be
    // cleared; slot 2 is already empty and must stay so.
    v.slots[1] = 0;
    v.slots[3] = 0;
    place(v, base, 0b0001);
    EXPECT_EQ(v.slots[0].load(), 0);
    EXPECT_EQ(v.slots[1].load(), -1);
    EXPECT_EQ(v.slots[2].load(), -1);
    EXPECT_EQ(v.slots[3].load(), -1);
    // Four slots are handled, but the hardware is tuned once for the whole call.
    EXPECT_EQ(tunes, 1);
}

TEST_F(Allocation, TheTransceiverOffsetIsTakenOffAndNegativeFrequenciesClampToZero)
{
    settings.transceiverOffset = 100000000;
    Transceiver& v = add(128000000);
    place(v, 128000000);
    // The receiver works below the offset: 128000000 - 100000000 = 28000000. The second move would
    // give -50000000, which is held at 0.
    EXPECT_EQ(table[0].frequency.load(), 28000000);
    EXPECT_TRUE(covers(0, v));
    place(v, 50000000);
    EXPECT_EQ(table[0].frequency.load(), 0);
}

// A lone transceiver listening on ADC 1 with receiver 0 on ADC 0: whether it may take it.
struct TakeOverCase {
    std::int32_t mask;
    bool loneTakesAnyAdc;
    std::int32_t slot1;
    std::int32_t adcOfReceiver0;
};

TEST_F(Allocation, TakingOverAReceiverOfAnotherAdc)
{
    const TakeOverCase cases[] = {
        {0b10, true, 0, 1},   // ADC 0 not listened to: taken and moved to ADC 1
        {0b10, false, -1, 0}, // the radio forbids it
        {0b11, true, -1, 0},  // ADC 0 takes it first; ADC 1 may not take it from ADC 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask * 10 + c.loneTakesAnyAdc);
        vtrxs.clear();
        // Reset for each case, because the first one leaves the receiver on ADC 1.
        table[0].adc = 0;
        // 100000 away from the transceiver, so the receiver cannot cover it as it stands and has
        // to be taken over to be of use.
        table[0].frequency = base + 100000;
        settings.loneVtrxTakesAnyAdc = c.loneTakesAnyAdc;
        // The transceiver starts without a receiver, so a slot other than -1 afterwards was
        // assigned by this call.
        Transceiver& v = add(base, -1);
        place(v, base, c.mask);
        EXPECT_EQ(v.slots[1].load(), c.slot1);
        EXPECT_EQ(table[0].adc.load(), c.adcOfReceiver0);
    }
}

TEST_F(Allocation, OneReceiverPerTransceiverAddsUpToItsIndexAndPrints)
{
    settings.disableVirtualReceivers = true;
    settings.maxHwReceivers = 4;
    add(base);
    add(base);
    Transceiver& third = add(base);
    testing::internal::CaptureStdout();
    place(third, 14074000);
    const std::string out = testing::internal::GetCapturedStdout();
    // In this mode a transceiver's position in the list is its receiver index. The third one needs
    // index 2, so a table of one receiver grows twice before the slot, frequency and tune lines
    // are printed.
    EXPECT_EQ(out, "add\r\nadd\r\n2  14074000 vfo\r\n tune\r\n");
    EXPECT_EQ(third.slots[0].load(), 2);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[2].frequency.load(), 14074000);
    EXPECT_EQ(tunes, 1);

    testing::internal::CaptureStdout();
    place(third, 14075000); // slot 0 already right: no add
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2  14075000 vfo\r\n tune\r\n");
}

TEST_F(Allocation, OneReceiverPerTransceiverBeyondTheLimitOnlyTunes)
{
    settings.disableVirtualReceivers = true;
    settings.maxHwReceivers = 1;
    add(base);
    Transceiver& second = add(base);
    testing::internal::CaptureStdout();
    place(second, base);
    // Position 1 is not below the limit of 1, so no receiver is added or assigned and the
    // frequency line is missing. The tune line still comes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " tune\r\n");
    EXPECT_EQ(second.slots[0].load(), 0);
    EXPECT_EQ(adds, 0);
}

TEST_F(Allocation, OneReceiverPerTransceiverStopsWhenAddReceiverAddsNothing)
{
    settings.disableVirtualReceivers = true;
    settings.maxHwReceivers = 4;
    addAppends = false;
    add(base);
    add(base);
    Transceiver& third = add(base);
    testing::internal::CaptureStdout();
    place(third, base);
    // Two more receivers would be needed, but the first request leaves the table at one, so the
    // loop gives up instead of asking again. The transceiver keeps slot 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add\r\n tune\r\n");
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(third.slots[0].load(), 0);
    EXPECT_EQ(log.count("addReceiver added nothing, receiver 2 missing"), 1);
}

TEST_F(Allocation, TheSharedPathPrintsNothing)
{
    Transceiver& v = add(base);
    testing::internal::CaptureStdout();
    // This step makes the receiver move, so the silence is checked on a call that has real work to
    // do.
    place(v, base + 30000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Allocation, AnEmptyTableIsLoggedAndLeftAlone)
{
    // A separate empty table, because the fixture's own has a receiver from the start. Both entry
    // points must return before touching slots or hardware, each with its own log line.
    receiverTable empty;
    Transceiver& v = add(base);
    const auto u = users();
    receiverAllocation{empty, settings, guardBand, hardware}.place(u, 0, base, 1);
    receiverAllocation{empty, settings, guardBand, hardware}.replan(u, true);
    EXPECT_EQ(tunes, 0);
    EXPECT_EQ(v.slots[0].load(), 0);
    EXPECT_EQ(log.count("setRxFrequency without receivers"), 1);
    EXPECT_EQ(log.count("reallocateReceivers without receivers"), 1);
    EXPECT_FALSE(receiverCovers(empty, settings, 0, base, -3000, 3000));
}

TEST_F(Allocation, ReplanGroupsTransceiversByLowerEdge)
{
    table.append(0);
    // Added out of order on purpose: grouping goes by lower band edge, while the slots must still
    // reach the right transceivers.
    add(60000);
    add(10000);
    add(30000);
    settings.validBandwidthRatio = 0.8; // the re-plan recomputes the guard band from it
    replan();
    EXPECT_EQ(guardBand, 4800);
    settings.validBandwidthRatio = 0.95;
    replan();
    EXPECT_EQ(guardBand, 1200);
    EXPECT_EQ(table[0].frequency.load(), 20000); // 6000 .. 34000, span 28000 <= 45600
    // Adding 60000 to the first group would give a span of 64000 - 6000 = 58000, more than 45600,
    // so it starts a second group on receiver 1.
    EXPECT_EQ(table[1].frequency.load(), 60000);
    EXPECT_EQ(vtrxs[0].slots[0].load(), 1);
    EXPECT_EQ(vtrxs[1].slots[0].load(), 0);
    EXPECT_EQ(vtrxs[2].slots[0].load(), 0);
    // A re-plan only writes the new frequencies to the table; sending them to the hardware is left
    // to the caller.
    EXPECT_EQ(tunes, 0);
}

TEST_F(Allocation, ReplanWithoutEnoughReceiversLeavesTheRestWhereTheyAre)
{
    add(60000);
    add(10000);
    add(30000);
    table[0].frequency = 99;
    // With apply off the receiver keeps its frequency; the value 99 makes any write visible.
    replan(false);
    EXPECT_EQ(table[0].frequency.load(), 99);
    replan(true);
    EXPECT_EQ(table[0].frequency.load(), 20000);
    EXPECT_EQ(vtrxs[0].slots[0].load(), 0); // its group found no receiver: slot unchanged
}

struct CoverCase {
    std::int64_t index;
    std::int64_t frequency;
    bool expected;
};

TEST_F(Allocation, ReceiverCoversUsesTheValidBandInclusively)
{
    // The half width w is 48000 * 0.95 / 2 = 22800. A shift of 18800 puts the widened edge at
    // 18800 + 4000 = 22800, which still counts as covered; one more does not.
    table[0].frequency = base;
    // w = 22800; the widened band is f - 4000 .. f + 4000.
    const CoverCase cases[] = {
        {0, base, true},
        {0, base + 18800, true},  // upper edge exactly at c + w
        {0, base + 18801, false},
        {0, base - 18800, true},
        {0, base - 18801, false},
        {1, base, false}, // index equal to the table size
        {-1, base, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency - base);
        EXPECT_EQ(receiverCovers(table, settings, c.index, c.frequency, -3000, 3000), c.expected);
    }
}

} // namespace
} // namespace vc
