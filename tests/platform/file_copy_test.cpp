// A copy appears under its name only whole, and never replaces a file that
// another copier finished first.
#include "platform/file_copy.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace vc::platform {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string.
std::string bytesOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh directory holding only "from", so entries can be counted and no test sees
// another's files.
struct FileCopy : ::testing::Test {
    fs::path dir;
    FileCopy()
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "vc-copy-XXXXXX").string();
        // `mkdtemp` writes the final name over the X's, so it needs a modifiable string.
        dir = mkdtemp(pattern.data());
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // test copies it.
        std::ofstream(dir / "from", std::ios::binary) << std::string(100000, 'x');
    }
    ~FileCopy() override
    {
        // The overload with an error code keeps a failed cleanup from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST_F(FileCopy, CopiesWholeAndLeavesNoTemporary)
{
    std::string why;
    EXPECT_EQ(copyFileWhole((dir / "from").string(), (dir / "to").string(), &why), copyResult::copied);
    EXPECT_EQ(bytesOf(dir / "to"), bytesOf(dir / "from"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // "from" and "to"; a temporary left behind would be a third.
    EXPECT_EQ(entries, 2);
}

TEST_F(FileCopy, AFileThatIsThereAlreadyIsKept)
{
    std::ofstream(dir / "to") << "first";
    EXPECT_EQ(copyFileWhole((dir / "from").string(), (dir / "to").string(), nullptr), copyResult::existed);
    EXPECT_EQ(bytesOf(dir / "to"), "first");
}

TEST_F(FileCopy, AMissingSourceFailsWithAReasonAndWritesNothing)
{
    std::string why;
    EXPECT_EQ(copyFileWhole((dir / "none").string(), (dir / "to").string(), &why), copyResult::failed);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(dir / "to"));
}

} // namespace
} // namespace vc::platform
