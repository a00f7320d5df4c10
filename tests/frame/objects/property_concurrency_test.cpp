// Binds on the front end's thread racing engine-side sets of text, reference and
// list members on a strand, with readers on another thread and a hook being
// replaced meanwhile. The front end never rebinds while the engine publishes, so
// the order of what such a race delivers is not promised; what is: every value
// delivered or read is whole, and once the engine is done a bind gets the last
// value and the whole list in order. The sanitizer run checks the rest.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frame/objects/async_collection.h"
#include "frame/objects/async_object.h"
#include "frame/objects/async_property.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"

namespace vc {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int rounds = 1500;
#else
constexpr int rounds = 10000;
#endif

struct Tagged : asyncObject {
    Tagged(std::shared_ptr<syncTask> strand, int tag) : asyncObject(std::move(strand)), tag(tag) {}
    const int tag;
};

struct Busy : asyncObject {
    using asyncObject::asyncObject;
    asyncProperty<std::string> name;
    asyncProperty<std::shared_ptr<Tagged>> current;
    asyncProperty<std::int64_t> counter;
    asyncCollection<Tagged> list;
};

// Written and read only on the test thread, inside the pumps.
std::vector<int> names;
std::vector<int> currents;
std::vector<int> items;
int tagOf(const std::string& text)
{
    if (text.size() != 7 || text[0] != 'v') return -1;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
    return std::stoi(text.substr(1));
}
void onName(const char* text) { names.push_back(tagOf(text)); }
void onCurrent(objectHandle* h)
{
    currents.push_back(dynamic_cast<Tagged&>(*h->object).tag);
    delete h;
}
void onItem(std::uint32_t, std::uint32_t, objectHandle* h)
{
    items.push_back(dynamic_cast<Tagged&>(*h->object).tag);
    delete h;
}

TEST(PropertyConcurrency, BindsRaceStrandSetsOfTextReferencesAndLists)
{
    sothreadPool pool{4};
    auto strand = std::make_shared<syncTask>(&pool);
    auto busy = std::make_shared<Busy>(strand);
    names.clear();
    currents.clear();
    items.clear();

    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::atomic<long> hookRuns{0};

    // Another strand's reader: whole texts, live references, consistent lists.
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string n = busy->name.get();
            if (!n.empty()) {
                EXPECT_GE(tagOf(n), 0) << n;
            }
            if (auto c = busy->current.get()) {
                EXPECT_GE(c->tag, 0);
            }
            const auto copy = busy->list.items();
            for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i]->tag, static_cast<int>(i));
            EXPECT_GE(busy->counter.get(), 0);
        }
    });
    // The owner of a list hooks its items from its own thread while they are set.
    std::thread hooker([&] {
        while (!stop.load()) {
            busy->name.onSet([&] { hookRuns.fetch_add(1); });
            busy->name.onSet(nullptr);
        }
    });

    // Engine tasks in batches, so no producer ring of the strand ever fills.
    int queued = 0;
    auto queueBatch = [&] {
        for (int b = 0; b < 200 && queued < rounds; ++b, ++queued) {
            const int k = queued;
            busy->queueSeq(setItem(
                [busy = busy.get(), k, &done] {
                    busy->name.set(fmt::format("v{:06}", k), true);
                    busy->current.set(std::make_shared<Tagged>(busy->strand(), k), true);
                    busy->counter.set(k, true);
                    busy->list.add(std::make_shared<Tagged>(busy->strand(), k));
                    done.fetch_add(1);
                },
                "busy"));
        }
    };

    while (done.load() < rounds) {
        if (queued - done.load() < 100) queueBatch();
        busy->name.bind(onName, busy.get());
        busy->current.bind(onCurrent, busy.get());
        busy->list.bind(onItem, busy.get());
        pool.runUpdates();
    }
    stop.store(true);
    reader.join();
    hooker.join();
    pool.runUpdates();

    ASSERT_FALSE(names.empty());
    for (int tag : names) ASSERT_TRUE(tag >= 0 && tag < rounds) << tag;
    for (int tag : currents) ASSERT_TRUE(tag >= 0 && tag < rounds) << tag;
    EXPECT_EQ(busy->list.size(), static_cast<std::size_t>(rounds));

    names.clear();
    currents.clear();
    items.clear();
    busy->name.bind(onName, busy.get());
    busy->current.bind(onCurrent, busy.get());
    busy->list.bind(onItem, busy.get());
    pool.runUpdates();
    EXPECT_EQ(names, std::vector<int>{rounds - 1});
    EXPECT_EQ(currents, std::vector<int>{rounds - 1});
    ASSERT_EQ(items.size(), static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) ASSERT_EQ(items[i], i);
}

} // namespace
} // namespace vc
