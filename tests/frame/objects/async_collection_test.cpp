// Exported collections: the front end's ops as a table of cases (list before,
// request, list after, hook runs), and the notices of binds and engine appends.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/async_collection.h"
#include "frame/objects/async_object.h"
#include "frame/objects/object_handle.h"
#include "frame/objects/sync_task.h"
#include "frame/runtime/thread_pool.h"
#include "support/log_capture.h"

namespace vc {
namespace {

struct Item : asyncObject {
    Item(std::shared_ptr<syncTask> strand, char name) : asyncObject(std::move(strand)), name(name) {}
    const char name;
};

struct Owner : asyncObject {
    using asyncObject::asyncObject;
    asyncCollection<Item> list;
    asyncPersistantCollection<Item> table;
};

struct Notice {
    std::uint32_t op;
    std::uint32_t index;
    objectHandle* handle;
};
// Filled by onItem and shared by the tests here, so a test that gathers notices ends with
// delivered(), which frees the handles and empties this for the next one.
std::vector<Notice> notices;
void onItem(std::uint32_t op, std::uint32_t index, objectHandle* handle) { notices.push_back({op, index, handle}); }

struct Collections : ::testing::Test {
    // Declared before the strand, which is built on its address: members go in reverse order, so
    // the fixture lets go of the owner and the strand before the pool is destroyed.
    sothreadPool pool{1};
    std::shared_ptr<syncTask> strand = std::make_shared<syncTask>(&pool);
    std::shared_ptr<Owner> owner = std::make_shared<Owner>(strand);

    std::shared_ptr<Item> item(char name) { return std::make_shared<Item>(strand, name); }

    // The list as letters, '.' for an empty entry.
    static std::string spell(const asyncCollection<Item>& list)
    {
        std::string out;
        for (const auto& entry : list.items()) out += entry ? entry->name : '.';
        return out;
    }
    // The items named by `names` ('.' for an empty entry), each a distinct object.
    void fill(asyncCollection<Item>& list, const std::string& names)
    {
        // An append takes its place at the end whatever the index, and a null counts as an entry,
        // so letters and entries stay one to one.
        for (char n : names) list.set(opAppend, 0, n == '.' ? nullptr : item(n));
    }
    // Pumps and returns the delivered items' letters; frees the handles.
    std::string delivered()
    {
        pool.runUpdates();
        std::string out;
        for (const auto& n : notices) {
            // Every entry arrives as an append at index 0, so positions are known to the front end
            // by the order of the notices alone.
            EXPECT_EQ(n.op, 3u);
            EXPECT_EQ(n.index, 0u);
            // A handle of nothing holds a null object, and dynamic_cast of null gives null, which
            // is spelled '.'.
            const auto* it = dynamic_cast<const Item*>(n.handle->object.get());
            out += it ? it->name : '.';
            // Each notice hands its handle over to the receiver, so it is deleted here once the
            // letter is read.
            delete n.handle;
        }
        notices.clear();
        return out;
    }
};

TEST_F(Collections, FrontEndOps)
{
    struct Case {
        const char* name;
        std::string before;
        std::uint32_t op;
        std::uint32_t index;
        char item; // '=' for the object already at the index, '0' for none
        std::string after;
        int hookRuns;
    };
    // A put past the end makes the list twice the index long, or one entry long at index 0: index
    // 2 on "ab" gives 4 entries, index 3 on "a" gives 6. The append row passes index 7 to show
    // that it is ignored.
    const Case cases[] = {
        {"append", "ab", 3, 7, 'x', "abx", 0},
        {"append to an empty list", "", 3, 0, 'x', "x", 0},
        {"put past the end grows the list to twice the index", "ab", 0, 2, 'x', "abx.", 1},
        {"put far past the end", "a", 0, 3, 'x', "a..x..", 1},
        {"put at index 0 of an empty list grows it to one entry", "", 0, 0, 'x', "x", 1},
        {"put over another object replaces it", "abc", 0, 1, 'x', "axc", 1},
        {"put of the object already there changes nothing", "abc", 0, 1, '=', "abc", 0},
        {"put of nothing over an entry empties it", "abc", 0, 2, '0', "ab.", 1},
        {"clear", "abc", 4, 0, 'x', "", 0},
        {"op 1 is ignored", "ab", 1, 0, 'x', "ab", 0},
        {"op 2 is ignored", "ab", 2, 0, 'x', "ab", 0},
        {"op 5 is ignored", "ab", 5, 0, 'x', "ab", 0},
        {"op 0xffffffff is ignored", "ab", 0xffffffffu, 0, 'x', "ab", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner fresh(strand);
        int hooks = 0;
        // Set before the fill, so the counts also prove that appends run no hook: "abc" with one
        // entry replaced expects 1, not 4.
        fresh.list.onChange([&] { ++hooks; });
        fill(fresh.list, c.before);
        // '=' passes the very pointer the list holds, the one put in the table that leaves the
        // list alone and runs no hook.
        std::shared_ptr<Item> given = c.item == '=' ? fresh.list.at(c.index) : c.item == '0' ? nullptr : item(c.item);
        fresh.list.set(c.op, c.index, given);
        EXPECT_EQ(spell(fresh.list), c.after);
        EXPECT_EQ(hooks, c.hookRuns);
    }
}

TEST_F(Collections, APutBeyondTheLargestIndexIsRefusedWithALogLine)
{
    test::LogCapture log;
    fill(owner->list, "ab");
    // 65535 is the largest index a put may name. A refused put leaves both entries as they were
    // and names its index in the log.
    owner->list.set(opPut, 65536, item('x'));
    owner->list.set(opPut, 0xffffffffu, item('x'));
    EXPECT_EQ(spell(owner->list), "ab");
    EXPECT_EQ(log.count("collection put index 65536 refused"), 1);
    EXPECT_EQ(log.count("collection put index 4294967295 refused"), 1);
    owner->list.set(opPut, 65535, item('x'));
    // Growth to twice the index gives 2 x 65535 = 131070, so the size may exceed the largest index
    // allowed.
    EXPECT_EQ(owner->list.size(), 131070u);
    EXPECT_EQ(owner->list.at(65535)->name, 'x');
}

TEST_F(Collections, EveryBindAnnouncesTheWholeListInFreshHandles)
{
    fill(owner->list, "abc");
    owner->list.bind(onItem, owner.get());
    owner->list.bind(onItem, owner.get());
    pool.runUpdates();
    ASSERT_EQ(notices.size(), 6u);
    // Compared while all six handles are alive, before delivered() deletes them, since a freed
    // address could be given out again.
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = i + 1; j < 6; ++j) EXPECT_NE(notices[i].handle, notices[j].handle);
    EXPECT_EQ(delivered(), "abcabc");
}

TEST_F(Collections, FrontEndChangesAreNeverEchoedEngineAppendsAre)
{
    int hooks = 0;
    owner->table.onChange([&] { ++hooks; });
    owner->table.bind(onItem, owner.get());
    owner->table.set(opAppend, 0, item('a'));
    // Replaces 'a', so it runs the hook; the append before it and the reset after it do not.
    owner->table.set(opPut, 0, item('b'));
    owner->table.reset();
    EXPECT_EQ(delivered(), "");
    owner->table.bind(onItem, owner.get());
    EXPECT_EQ(delivered(), "") << "an emptied list announces nothing";
    // Unlike an append through set(), the engine's own add both sends a notice and runs the hook.
    owner->table.add(item('z'));
    EXPECT_EQ(delivered(), "z");
    EXPECT_EQ(hooks, 2) << "the put that replaced an entry, and the add";
}

TEST_F(Collections, EmptyEntriesAreAnnouncedAsHandlesOfNothing)
{
    fill(owner->list, "a");
    // Index 2 in a list of one makes 2 x 2 = 4 entries, with 1 and 3 left empty.
    owner->list.set(opPut, 2, item('c'));
    owner->list.bind(onItem, owner.get());
    EXPECT_EQ(delivered(), "a.c.");
}

TEST_F(Collections, AnUnboundOrStrandlessListStillChangesButSendsNothing)
{
    owner->list.add(item('a'));
    EXPECT_EQ(delivered(), "");
    // The callback is bound this time, but without a strand no notice goes out; the item is stored
    // all the same.
    auto strandless = std::make_shared<Owner>(nullptr);
    strandless->list.bind(onItem, strandless.get());
    strandless->list.add(item('b'));
    EXPECT_EQ(delivered(), "");
    EXPECT_EQ(spell(strandless->list), "b");
}

TEST_F(Collections, ReadersGetCopiesThatOutliveChanges)
{
    fill(owner->list, "abc");
    const auto copy = owner->list.items();
    // Drops the list's references; the copy has shared pointers of its own, which keep the three
    // items alive.
    owner->list.reset();
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[2]->name, 'c');
    // Reading past the end of the emptied list gives null instead of failing.
    EXPECT_EQ(owner->list.at(0), nullptr);
}

} // namespace
} // namespace vc
