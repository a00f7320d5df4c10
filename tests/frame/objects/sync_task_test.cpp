/*
 * Pins down the exact order, limits and failure handling of a strand by running its passes by hand
 * on the test thread. The fixture queues named items through an object on the strand; each item
 * appends its name to a list when it runs, and the tests compare that list after a chosen number
 * of passes. Failing items are checked through captured log lines and through a dump file. The
 * dump path is shared by the whole process, so code that redirects it puts the old one back. The
 * last tests do without the fixture and look at strand teardown, a refused post and the dump file
 * itself.
 */
#include "frame/objects/sync_task.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/objects/async_object.h"
#include "frame/runtime/dump_file.h"
#include "support/log_capture.h"

namespace vc {
namespace {

// A strand without a pool: nothing runs until the test drives a pass itself, which
// makes the order of passes exact.
struct HandDrivenStrand : ::testing::Test {
    std::shared_ptr<syncTask> strand = std::make_shared<syncTask>(nullptr);
    std::shared_ptr<asyncObject> object = std::make_shared<asyncObject>(strand);
    std::vector<std::string> ran;
    test::LogCapture log;
    // Tests run in parallel processes: each writes its dump records to a file of its own.
    const std::string previousDump = dumpPath();
    const std::string dumpFile = ::testing::TempDir() + "vc-dump-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";

    // The member initialisers have already saved the old path when this runs. Removing a file left
    // by an earlier run matters because some checks read the content and one requires that no file
    // exists.
    HandDrivenStrand()
    {
        std::remove(dumpFile.c_str());
        setDumpPath(dumpFile);
    }
    ~HandDrivenStrand() override { setDumpPath(previousDump); }

    // A file that is missing or can't be opened gives an empty string. Binary mode keeps line ends
    // as written, so comparisons are exact.
    std::string dumpContent() const
    {
        std::ifstream dump(dumpFile, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(dump)), {});
    }

    // The closure keeps only the pointer, so the name must live until the pass that runs it;
    // string literals do.
    void set(const char* name)
    {
        object->queueSetItem(setItem([this, name] { ran.emplace_back(name); }, name));
    }
    void seq(const char* name)
    {
        object->queueSeq(setItem([this, name] { ran.emplace_back(name); }, name));
    }
    // Runs on the calling thread, so everything the pass did is visible in ran and log when it
    // returns.
    void pass() { strand->processSeqQueue(object); }
};

TEST_F(HandDrivenStrand, TheRingTakes1024SetsAndDropsThe1025th)
{
    std::vector<int> order;
    // No pass runs in between, so nothing drains: items 0 to 1023 fill the ring and 1024 is
    // refused. The newest item is lost, not the oldest, which the order check below confirms.
    for (int i = 0; i < 1025; ++i)
        object->queueSetItem(setItem([&order, i] { order.push_back(i); }, "agc.Attack.set"));
    EXPECT_EQ(log.count("Can't queue property set"), 1);
    pass();
    ASSERT_EQ(order.size(), 1024u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(HandDrivenStrand, TheSequencedQueueTakes1024ItemsFromAThreadAndDropsThe1025th)
{
    std::vector<int> order;
    for (int i = 0; i < 1025; ++i)
        object->queueSeq(setItem([&order, i] { order.push_back(i); }, "vtrx.processRxChunk"));
    EXPECT_EQ(log.count("Can't queue seq process"), 1);
    // A pass takes a single sequenced item, so 1024 passes empty the queue and the last one finds
    // nothing to run.
    for (int i = 0; i < 1025; ++i) pass();
    ASSERT_EQ(order.size(), 1024u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(HandDrivenStrand, APassRunsEverySetThenOneSequencedItem)
{
    set("s1");
    seq("q1");
    set("s2");
    seq("q2");
    set("s3");
    // The first pass takes all three sets, though s2 and s3 were queued after q1, and then q1
    // alone; q2 has to wait for the second pass.
    pass();
    EXPECT_EQ(ran, (std::vector<std::string>{"s1", "s2", "s3", "q1"}));
    pass();
    EXPECT_EQ(ran, (std::vector<std::string>{"s1", "s2", "s3", "q1", "q2"}));
    EXPECT_FALSE(strand->isScheduled());
}

TEST_F(HandDrivenStrand, ASetQueuedWhileASequencedItemRunsComesBeforeTheNextOne)
{
    // The first pass is already beyond its sets when q1 queues s-during, so that set waits. The
    // second pass starts with the sets again and runs it ahead of q2.
    object->queueSeq(setItem([this] { ran.emplace_back("q1"); set("s-during"); }, "q1"));
    seq("q2");
    pass();
    pass();
    EXPECT_EQ(ran, (std::vector<std::string>{"q1", "s-during", "q2"}));
}

TEST_F(HandDrivenStrand, FailuresAreLoggedAndTheRestStillRuns)
{
    object->queueSetItem(setItem([] { throw std::runtime_error("x"); }, "agc.Attack.set"));
    // An item with no function in it fails when it is called, not when it is queued.
    object->queueSetItem(setItem(inplaceFunction{}, "empty.set"));
    set("after");
    object->queueSeq(setItem([] { throw 42; }, "vtrx.processRxChunk"));
    seq("next");
    pass();
    pass();
    EXPECT_EQ(log.count("processPropertySetQueue x agc.Attack.set"), 1);
    // The text of the exception may have either spelling; the sum of 1 asks for exactly one line
    // between them.
    EXPECT_EQ(log.count("processPropertySetQueue bad_function_call empty.set") +
                  log.count("processPropertySetQueue bad function call empty.set"),
              1);
    EXPECT_EQ(log.count("processSeqSetQueue vtrx.processRxChunk"), 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"after", "next"}));
    // The record starts with TryProcess where the log line for the same failure says
    // processSeqSetQueue, so the two texts are checked separately.
    EXPECT_EQ(dumpContent(), "TryProcess vtrx.processRxChunk");
}

TEST_F(HandDrivenStrand, ANonStandardThrowFromASetWritesItsDumpRecord)
{
    // An int carries no message, so the log line holds just the queue's prefix and the item's
    // name. For sets the dump record has the same text.
    object->queueSetItem(setItem([] { throw 1; }, "Radio.addVtrx()"));
    pass();
    EXPECT_EQ(log.count("processPropertySetQueue Radio.addVtrx()"), 1);
    EXPECT_EQ(dumpContent(), "processPropertySetQueue Radio.addVtrx()");
}

// A dump path that cannot be opened loses the record and nothing else: the
// failures are still logged, the items after them run, and the record is written
// nowhere else (not at the path before, not in the folder, not in dump.txt here).
TEST_F(HandDrivenStrand, AnUnwritableDumpPathLosesOnlyTheRecord)
{
    // This folder is never created, and opening a file for writing doesn't create its parent
    // folder, so the open fails.
    const std::filesystem::path folder = dumpFile + ".missing";
    setDumpPath((folder / "dump.txt").string());
    object->queueSetItem(setItem([] { throw 1; }, "unwritable.set"));
    set("after");
    object->queueSeq(setItem([] { throw 2; }, "unwritable.seq"));
    seq("next");
    pass();
    pass();
    EXPECT_EQ(ran, (std::vector<std::string>{"after", "next"}));
    EXPECT_EQ(log.count("processPropertySetQueue unwritable.set"), 1);
    EXPECT_EQ(log.count("processSeqSetQueue unwritable.seq"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The fixture pointed the dump path here first and removed any old file, so a file found now
    // would mean that the record went to the previous path.
    EXPECT_FALSE(std::filesystem::exists(dumpFile));
    // Other test programs may write a dump.txt of their own in this folder.
    std::ifstream here("dump.txt", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(here)), {});
    // Both failing items carry this prefix, which tells their records from those of other
    // programs. If there is no dump.txt, the content is empty and the check passes.
    EXPECT_EQ(content.find("unwritable."), std::string::npos);
}

TEST(SyncTask, DestroyingAStrandRunsNothingAndReleasesWhatItsItemsHeld)
{
    auto strand = std::make_shared<syncTask>(nullptr);
    auto object = std::make_shared<asyncObject>(strand);
    auto held = std::make_shared<int>(0);
    object->queueSetItem(setItem([held] { ++*held; }, "a.set"));
    object->queueSeq(setItem([held] { ++*held; }, "b"));
    // One reference is the local one and each queued closure holds another.
    EXPECT_EQ(held.use_count(), 3);
    object.reset();
    strand.reset();
    EXPECT_EQ(held.use_count(), 1);
    // Each closure would have added 1 if it had run, so 0 together with the single reference left
    // shows that they were destroyed uncalled.
    EXPECT_EQ(*held, 0);
}

TEST(SyncTask, ARefusedPostLeavesTheStrandIdleSoALaterItemTriesAgain)
{
    auto strand = std::make_shared<syncTask>(nullptr); // every post is refused
    auto object = std::make_shared<asyncObject>(strand);
    object->queueSeq(setItem([] {}, "x"));
    // If the flag stayed set after the refusal, a later item would take a wake-up for pending and
    // not post one, leaving the strand stuck.
    EXPECT_FALSE(strand->isScheduled());
}

TEST(DumpFile, HoldsOnlyTheLastRecordWithoutALineEnd)
{
    const std::string path = ::testing::TempDir() + "vc-dump-test.txt";
    const std::string before = dumpPath();
    setDumpPath(path);
    writeDump("worker", "??");
    // Replaces the whole first record. The exact comparison below would also catch a remainder of
    // it or a trailing newline.
    writeDump("TryProcess", "handleFullBuffer");
    setDumpPath(before);
    std::ifstream dump(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(dump)), {});
    EXPECT_EQ(content, "TryProcess handleFullBuffer");
}


} // namespace
} // namespace vc
