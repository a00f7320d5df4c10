// The filter-board code the radio chooses from its two table forms.
#include <cstdint>
#include <memory>
#include <vector>

#include "hpsdr_fixture.h"

namespace vc::test {
namespace {

using Filter = HpsdrFixture;

std::shared_ptr<J16> row(std::int32_t max, std::int32_t rx, std::int32_t tx)
{
    auto r = std::make_shared<J16>(nullptr);
    r->maxfrequency.set(max, false);
    r->rx.set(rx, false);
    r->tx.set(tx, false);
    return r;
}

std::shared_ptr<J16FilterBands> band(std::int32_t max, std::int32_t tx)
{
    auto b = std::make_shared<J16FilterBands>(nullptr);
    b->maxfrequency.set(max, false);
    b->tx.set(tx, false);
    return b;
}

std::shared_ptr<J16FilterRx> rxRow(std::int32_t rx)
{
    auto r = std::make_shared<J16FilterRx>(nullptr);
    r->rx.set(rx, false);
    return r;
}

TEST_F(Filter, TheSimpleTableTakesTheFirstRowAtOrAboveTheFrequencyInListOrder)
{
    onStrand([&] {
        // Descending: everything below the first row's limit answers with that row.
        radio->J16Set.add(row(30000000, 1, 2));
        radio->J16Set.add(row(10000000, 3, 4));
        // A hole left by a put beyond the end matches nothing and keeps its place.
        radio->J16Set.set(opPut, 3, row(60000000, 5, 6));
        EXPECT_EQ(radio->filterOutputs(7000000, false), 1);
        EXPECT_EQ(radio->filterOutputs(30000000, true), 2);
        EXPECT_EQ(radio->filterOutputs(30000001, false), 5);
        EXPECT_EQ(radio->filterOutputs(70000000, false), 0);
    });
}

TEST_F(Filter, TheBandedFormMasksTheReceiversBandsIntoARowOfFilterRx)
{
    onStrand([&] {
        radio->UseJ16.requestSet(false);
        const auto f = radio->FilterSet.get();
        ASSERT_NE(f, nullptr);
        f->FilterBands.add(band(4000000, 0x11));
        f->FilterBands.add(band(8000000, 0x12));
        f->FilterBands.add(band(15000000, 0x13));
        for (int k = 0; k < 6; ++k) f->FilterRx.add(rxRow(0x40 + k));
        radio->maxHwReceivers.requestSet(4);
        radio->stopToAddReceiver.requestSet(false);
        radio->receivers[0].frequency.store(3500000); // band 0
        radio->addReceiver(14074000);                 // band 2
        EXPECT_EQ(radio->filterOutputs(0, false), 0x45);
        EXPECT_EQ(radio->filterOutputs(7074000, true), 0x12);
        EXPECT_EQ(radio->filterOutputs(20000000, true), 0);
        // With four rows mask 5 names none.
        f->FilterRx.reset();
        for (int k = 0; k < 4; ++k) f->FilterRx.add(rxRow(0x40 + k));
        EXPECT_EQ(radio->filterOutputs(0, false), 0);
        // A receiver above every band adds no bit.
        radio->receivers[1].frequency.store(50000000);
        EXPECT_EQ(radio->filterOutputs(0, false), 0x41);
    });
}

TEST_F(Filter, ABandAtPosition31OrBeyondSetsNoBitInsteadOfShiftingPastTheWord)
{
    onStrand([&] {
        radio->UseJ16.requestSet(false);
        auto f = std::make_shared<J16Filter>(nullptr);
        for (int k = 0; k < 40; ++k) f->FilterBands.add(band(1000000 * (k + 1), k));
        f->FilterRx.add(rxRow(0x22));
        radio->FilterSet.requestSet(f);
        radio->receivers[0].frequency.store(35500000); // band 35: mask 0
        EXPECT_EQ(radio->filterOutputs(0, false), 0x22);
        EXPECT_EQ(radio->filterOutputs(35500000, true), 35);
        // A filter set from outside replaces the radio's own.
        EXPECT_EQ(radio->FilterSet.get(), f);
    });
}

objectHandle* delivered = nullptr;
void onFilterSet(objectHandle* h) { delivered = h; }

TEST_F(Filter, BindingFilterSetDeliversTheRadiosOwnFilterAndAnEditedRowChangesAddressZeroNextRound)
{
    radio->FilterSet.bind(&onFilterSet, radio.get());
    ASSERT_TRUE(eventually([&] { return delivered != nullptr; }));
    const auto own = std::dynamic_pointer_cast<J16Filter>(delivered->object);
    delete delivered;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, radio->FilterSet.get());
    EXPECT_EQ(own->strand(), radio->strand());

    // The front end fills it in after the start; the next address-0 word carries it.
    sim.setStepMode(true);
    radio->UseJ16.requestSet(false);
    start();
    ASSERT_TRUE(eventually([&] { return sim.commands() == 1; }));
    const auto rx = rxRow(0);
    onStrand([&] {
        own->FilterBands.add(band(30000000, 0x05));
        own->FilterRx.add(rxRow(0x01));
        own->FilterRx.add(rx);
        rx->rx.requestSet(0x33); // as J16FilterRx_setrx would, after the row went in
    });
    const std::uint32_t from = onStrand([&] { return radio->ep2Sequence(); });
    for (int k = 0; k < 30; k += 10) {
        const auto before = radio->iqDatagrams();
        sim.sendIq(10);
        ASSERT_TRUE(eventually([&] { return radio->iqDatagrams() == before + 10; }));
    }
    onStrand([] {});
    std::vector<simControlWord> zero;
    ASSERT_TRUE(eventually([&] {
        zero.clear();
        for (const auto& w : wordsFrom(from))
            if (w.c[0] == 0x00) zero.push_back(w);
        return !zero.empty();
    }));
    EXPECT_EQ(zero.front().c[2], 0x66); // code 0x33 in bits 7..1
}

} // namespace
} // namespace vc::test
