// The decoder over real FT8 recordings taken off the air: what it finds, held
// against the messages of the reference decoder shipped beside each file and
// against what jt9 finds in the same file.
#include "modes/ft8/period_decoder.h"
#include "tests/modes/ft8/jt_peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#ifndef VC_FT8_RECORDINGS
#define VC_FT8_RECORDINGS ""
#endif

namespace vc::ft8 {
namespace {

namespace fs = std::filesystem;
using bytes10 = std::array<std::uint8_t, 10>;

// The message texts of a decoder's output lines ("tag snr dt freq ~  TEXT  comment"):
// a text starts after "~  " and ends at two spaces or the line's end.
std::set<std::string> textsOf(const std::string& output)
{
    // A set, so a text that is printed on several lines counts once.
    std::set<std::string> texts;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // The text begins four characters after the match, past the tilde and its spaces. Lines
        // without this mark carry no message and are skipped.
        const auto tilde = line.find(" ~  ");
        if (tilde == std::string::npos) continue;
        std::string text = line.substr(tilde + 4);
        // "CQ K1ABC FN42  note" is cut to "CQ K1ABC FN42". Without a double space find returns
        // npos and the whole rest of the line stays.
        text = text.substr(0, text.find("  "));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) texts.insert(text);
    }
    return texts;
}

// A file that cannot be opened gives an empty string, hence no texts. For a reference file that
// shows up as a total below the expected one.
std::string readFile(const fs::path& p)
{
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Messages are compared as packed 77-bit payloads, not as text, so differences in how decoders
// print a message do not matter as long as ft8code encodes it to the same bits. GoogleTest builds
// a new fixture for each test, so the cache lasts for one test.
class Ft8Recordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = VC_FT8_RECORDINGS;
        if (dir_.empty() || !fs::is_directory(dir_)) GTEST_SKIP() << "no FT8 recordings at '" << dir_ << "'";
        if (!test::havePeer("ft8code")) GTEST_SKIP() << "ft8code (package wsjtx) not installed";
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().extension() == ".wav") wavs_.push_back(e.path());
        // Directory iteration has no specified order; sorting makes the order of files the same in
        // each run.
        std::sort(wavs_.begin(), wavs_.end());
    }

    std::set<bytes10> decoded(const fs::path& wav)
    {
        decodedRecord records[maxRecords];
        const int n = decodeFt8(wav.c_str(), records);
        // A fatal assertion cannot be used in a function that returns a value. After a negative
        // result the loop does not run and the set stays empty.
        EXPECT_GE(n, 0) << wav;
        std::set<bytes10> found;
        for (int i = 0; i < n; ++i) {
            bytes10 b;
            std::copy(records[i].bits, records[i].bits + 10, b.begin());
            found.insert(b);
        }
        return found;
    }

    bytes10 bitsOfText(const std::string& text)
    {
        // Each new text costs one ft8code process, so results are kept. If ft8code prints no
        // message bits the result is all zeros, which the reference test checks for.
        auto it = cache_.find(text);
        if (it == cache_.end()) it = cache_.emplace(text, test::packed(test::ft8code(text).message)).first;
        return it->second;
    }

    fs::path dir_;
    std::vector<fs::path> wavs_;
    std::map<std::string, bytes10> cache_;
};

TEST_F(Ft8Recordings, FindsAtLeastHalfOfTheReferenceMessages)
{
    int reference = 0;
    int found = 0;
    int extra = 0;
    for (const auto& wav : wavs_) {
        auto txt = wav;
        txt.replace_extension(".txt");
        const auto texts = textsOf(readFile(txt));
        const auto ours = decoded(wav);
        std::set<bytes10> expected;
        for (const auto& t : texts) {
            const auto bits = bitsOfText(t);
            ASSERT_NE(bits, bytes10{}) << "ft8code made nothing of '" << t << "'";
            expected.insert(bits);
        }
        reference += static_cast<int>(expected.size());
        for (const auto& b : expected) found += ours.count(b) ? 1 : 0;
        // Decodes absent from the reference are counted and printed but do not fail the test.
        for (const auto& b : ours) extra += expected.count(b) ? 0 : 1;
    }
    std::cout << "recordings: " << wavs_.size() << " files, " << found << " of " << reference
              << " reference messages decoded, " << extra << " others\n";
    // The exact file and message counts pin down the set of recordings, so that the bound of 250,
    // about 71% of 353, keeps its meaning.
    EXPECT_EQ(wavs_.size(), 22u);
    EXPECT_EQ(reference, 353);
    EXPECT_GE(found, 250);
}

TEST_F(Ft8Recordings, FindsMostOfWhatJt9Finds)
{
    if (!test::havePeer("jt9")) GTEST_SKIP() << "jt9 (package wsjtx) not installed";
    // jt9 writes its state into the working folder: each run gets its own.
    std::vector<std::future<std::string>> runs;
    for (std::size_t i = 0; i < wavs_.size(); ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The
        // threads only read wavs_; cache_ has no lock and is used from the test's own thread
        // alone.
        runs.push_back(std::async(std::launch::async, [this, i] {
            const auto work = test::scratchDir("jt9-" + std::to_string(i));
            const std::string out = test::runCommand("cd " + test::shellQuoted(work.string()) + " && jt9 -8 -d 1 " +
                                                     test::shellQuoted(wavs_[i].string()) + " 2>/dev/null");
            fs::remove_all(work);
            return out;
        }));
        // After every fourth start the loop waits for the first of those four, which slows the
        // launching. It is no strict limit, since the other three may still be running when the
        // next ones start.
        if (runs.size() % 4 == 0) runs[runs.size() - 4].wait();
    }
    int theirs = 0;
    int shared = 0;
    for (std::size_t i = 0; i < wavs_.size(); ++i) {
        const auto texts = textsOf(runs[i].get());
        const auto ours = decoded(wavs_[i]);
        for (const auto& t : texts) {
            ++theirs;
            shared += ours.count(bitsOfText(t)) ? 1 : 0;
        }
    }
    std::cout << "jt9 -d 1 finds " << theirs << " messages; we find " << shared << " of them\n";
    // Without a floor on the peer's count, a jt9 that found nothing would satisfy the ratio below
    // with 0 >= 0.
    EXPECT_GE(theirs, 300);
    // At least 70% in integer arithmetic: of 300 messages, 210 have to be shared.
    EXPECT_GE(shared * 10, theirs * 7);
}

} // namespace
} // namespace vc::ft8
