// The SDRplay API holders: the first load takes the installed library, every
// later one a numbered copy below the settings folder, each an instance of
// its own; and every way a load fails.
#include <fstream>
#include <iterator>

#include "sdrplay_fixture.h"

namespace vc::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that two libraries can be compared byte for byte. A file that cannot be
// opened gives an empty string, so two missing files would compare as equal.
std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `root`, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& root)
{
    std::vector<std::string> found;
    // With an error code, a root that does not exist gives an empty list instead of an exception.
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(root, ignored))
        if (!e.is_directory()) found.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no defined order, so the paths are sorted to compare equal to the
    // lists the tests spell out.
    std::sort(found.begin(), found.end());
    return found;
}

using SdrplayApiLoad = SdrplayFixture;

TEST_F(SdrplayApiLoad, HoldersOneTwoThreeAreThreeInstances)
{
    useVariant("v315");
    makeWireless();
    // Listed before the first load, so that the comparison further down shows whether loading
    // added files to the install folder.
    const auto installedBefore = filesBelow(variantFolder("v315"));
    SdrplayApi a, b, c;
    // Loads run one after the other, so the numbers are fixed: a draws 1 and takes the installed
    // library, b draws 2 and c draws 3, which name their copies.
    for (SdrplayApi* h : {&a, &b, &c}) {
        h->clear();
        h->load();
        ASSERT_TRUE(h->loaded());
    }
    EXPECT_EQ(sdrplayLoadsDrawn(), 3);
    EXPECT_EQ(sdrplayInstallPath(), variantLibrary("v315"));
    EXPECT_EQ(sdrplayCopyFolder(), copyFolder());
    EXPECT_EQ(log.count("sdrplay dll loaded" + variantLibrary("v315")), 1);
    EXPECT_EQ(log.count("sdrplay dll loaded" + copyFolder() + "/sdrplay_api_i2.so"), 1);
    EXPECT_EQ(log.count("sdrplay dll loaded" + copyFolder() + "/sdrplay_api_i3.so"), 1);
    // The copy folder's path begins with the settings path, so a count of 1 for each holds only
    // when whole lines are matched, not beginnings.
    EXPECT_EQ(log.count("sdrplay got path " + settings), 1);
    EXPECT_EQ(log.count("sdrplay got path " + copyFolder()), 1);
    EXPECT_EQ(log.count("sdrplay dll opened"), 3);

    // Three libraries with globals of their own.
    fakesdrplay::control& fa = fakeOf(a);
    fakesdrplay::control& fb = fakeOf(b);
    fakesdrplay::control& fc = fakeOf(c);
    EXPECT_NE(fa.instanceId(), fb.instanceId());
    EXPECT_NE(fb.instanceId(), fc.instanceId());
    EXPECT_NE(fa.instanceId(), fc.instanceId());
    for (fakesdrplay::control* f : {&fa, &fb, &fc}) EXPECT_EQ(f->openCount(), 1);
    // The block looked up by file path has the same address as the one reached through b, which
    // ties b to the file numbered 2.
    EXPECT_EQ(&fakeAt(copyFolder() + "/sdrplay_api_i2.so"), &fb);

    // Nothing written but the copies, all below the settings folder.
    EXPECT_EQ(filesBelow(scratch), (std::vector<std::string>{"settings/sdrplay/verx86_3.15/sdrplay_api_i2.so",
                                                              "settings/sdrplay/verx86_3.15/sdrplay_api_i3.so"}));
    EXPECT_EQ(filesBelow(variantFolder("v315")), installedBefore);
    EXPECT_EQ(bytesOf(copyFolder() + "/sdrplay_api_i2.so"), bytesOf(variantLibrary("v315")));

    // Held once more, so that its control block outlives the close.
    void* keep = dlopen((copyFolder() + "/sdrplay_api_i3.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    ::testing::internal::CaptureStdout();
    // Closing the holder calls the library's Close and drops its handle. The block behind fc can
    // still be read afterwards only because of the extra handle, so that handle goes last.
    c.close();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "closing sdrplay\r\n");
    EXPECT_FALSE(c.loaded());
    EXPECT_EQ(fc.closeCount(), 1);
    EXPECT_EQ(fb.closeCount(), 0);
    dlclose(keep);
    a.close();
    b.close();
}

TEST_F(SdrplayApiLoad, NumbersAreNeverReusedAfterAFailedLoad)
{
    useVariant("v315");
    makeWireless();
    SdrplayApi a, b, c;
    a.load();
    ASSERT_TRUE(a.loaded());
    // Number 2's file is something no loader opens.
    fs::create_directories(copyFolder());
    // The name already exists, so no copy is made over it and the loader meets plain text. The
    // failed load has still used up number 2, so c goes on to number 3.
    std::ofstream(copyFolder() + "/sdrplay_api_i2.so") << "not a library\n";
    b.load();
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(log.count("sdrplay failed to load dll " + copyFolder() + "/sdrplay_api_i2.so"), 1);
    c.load();
    ASSERT_TRUE(c.loaded());
    EXPECT_EQ(log.count("sdrplay dll loaded" + copyFolder() + "/sdrplay_api_i3.so"), 1);
    a.close();
    c.close();
}

TEST_F(SdrplayApiLoad, AnExistingCopyIsLoadedAsItIs)
{
    useVariant("v315");
    makeWireless();
    // An earlier process left number 2 behind, from another build of the library.
    fs::create_directories(copyFolder());
    // The older library sits in the 3.15 folder under the name load 2 will want. Its bytes and its
    // reported version, 3.07, then tell whether it was used or replaced.
    fs::copy_file(variantLibrary("v307"), copyFolder() + "/sdrplay_api_i2.so");
    SdrplayApi a, b;
    a.load();
    b.load();
    ASSERT_TRUE(b.loaded());
    EXPECT_EQ(bytesOf(copyFolder() + "/sdrplay_api_i2.so"), bytesOf(variantLibrary("v307")));
    float version = 0;
    ASSERT_EQ(b.ApiVersion(&version), sdrplay_api_Success);
    EXPECT_FLOAT_EQ(version, 3.07f);
    a.close();
    b.close();
}

TEST_F(SdrplayApiLoad, AHalfWrittenCopyOfACrashedProcessIsNotTaken)
{
    useVariant("v315");
    makeWireless();
    // A copier that died leaves only its temporary behind, never the name.
    fs::create_directories(copyFolder());
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    std::ofstream(copyFolder() + "/sdrplay_api_i2.so.part.99999.0") << "\x7f" "ELF truncated";
    SdrplayApi a, b;
    a.load();
    b.load();
    ASSERT_TRUE(b.loaded());
    // The leftover has a different name, so load 2 finds its own name free and makes a full copy
    // of the installed library.
    EXPECT_EQ(bytesOf(copyFolder() + "/sdrplay_api_i2.so"), bytesOf(variantLibrary("v315")));
    a.close();
    b.close();
}

TEST_F(SdrplayApiLoad, Version307GivesItsOwnFolder)
{
    useVariant("v307");
    makeWireless();
    SdrplayApi a, b;
    a.load();
    b.load();
    ASSERT_TRUE(b.loaded());
    // The folder name follows the version the library reports, with the zero kept: 3.07, not 3.7.
    EXPECT_EQ(sdrplayCopyFolder(), copyFolder("3.07"));
    EXPECT_TRUE(fs::exists(copyFolder("3.07") + "/sdrplay_api_i2.so"));
    a.close();
    b.close();
}

TEST(SdrplayVersionText, ADecimalCommaStillGivesAPoint)
{
    // Both separators come out as a point, six decimals are cut to two, and a text without a
    // separator stays as it is.
    EXPECT_EQ(sdrplayVersionText("3,150000"), "3.15");
    EXPECT_EQ(sdrplayVersionText("3.070000"), "3.07");
    EXPECT_EQ(sdrplayVersionText("3,07"), "3.07");
    EXPECT_EQ(sdrplayVersionText("3"), "3");
}

TEST_F(SdrplayApiLoad, NoInstallFolderIsAMissingRegistryKey)
{
    // This folder is never created. The log speaks of a registry key, although here the folder
    // comes from an environment variable.
    useFolder((scratch / "nowhere").string());
    makeWireless();
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(log.count("sdrplay registry key not found"), 1);
}

TEST_F(SdrplayApiLoad, AnEmptyInstallFolderHasNoLibrary)
{
    const fs::path empty = scratch / "empty";
    fs::create_directories(empty);
    useFolder(empty.string());
    makeWireless();
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    // A folder that exists without the library gets a text of its own, with the full path that was
    // tried.
    EXPECT_EQ(log.count("sdrplay dll not found " + empty.string() + "/libsdrplay_api.so.3"), 1);
}

TEST_F(SdrplayApiLoad, AFileThatIsNoLibraryIsNotLoaded)
{
    const fs::path bad = scratch / "bad";
    fs::create_directories(bad);
    // The file has the right name, so the load gets past the check for a missing library and fails
    // in the loader instead.
    std::ofstream((bad / "libsdrplay_api.so.3").string()) << "text\n";
    useFolder(bad.string());
    makeWireless();
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(log.count("sdrplay failed to load dll " + (bad / "libsdrplay_api.so.3").string()), 1);
}

TEST_F(SdrplayApiLoad, ALibraryLackingAnEntryIsUnloaded)
{
    useVariant("lacking");
    makeWireless();
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    // The entry pointers must not outlive the unloaded module, since a call through one would jump
    // into unmapped code.
    EXPECT_EQ(a.Open, nullptr);
    EXPECT_EQ(log.count("sdrplay failed to load functions"), 1);
    EXPECT_EQ(log.count("failed to load sdrplay_api_SwapRspDuoMode"), 1);
    // The entries are checked before Open is called, so an incomplete library is never opened.
    EXPECT_EQ(log.count("sdrplay dll opened"), 0);
}

TEST_F(SdrplayApiLoad, AFailedOpenLeavesNoModule)
{
    useVariant("openfails");
    makeWireless();
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(log.count("sdrplay_api_Open sdrplay_api_ServiceNotResponding"), 1);
}

TEST_F(SdrplayApiLoad, AFailedVersionKeepsTheFirstAndGivesLaterOnesNoFolder)
{
    useVariant("versionfails");
    makeWireless();
    SdrplayApi a, b;
    a.load();
    // Load 1 uses the installed file and needs no copy folder, so it survives the missing version.
    // The folder's name contains the version, so it stays empty and load 2 has nowhere to put its
    // copy.
    EXPECT_TRUE(a.loaded());
    EXPECT_EQ(log.count("sdrplay_api_ApiVersion failed"), 1);
    EXPECT_EQ(log.count("sdrplay_api_ApiVersion failed sdrplay_api_Fail"), 1);
    EXPECT_EQ(sdrplayCopyFolder(), "");
    // With no folder the copy would go to "/sdrplay_api_i2.so".
    b.load();
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(log.count("sdrplay failed to get path"), 1);
    EXPECT_FALSE(fs::exists("/sdrplay_api_i2.so"));
    EXPECT_TRUE(filesBelow(scratch).empty());
    a.close();
}

TEST_F(SdrplayApiLoad, NoWirelessUnloadsTheFirst)
{
    useVariant("v315");
    // No Wireless was made, so there is no settings folder to ask for. Here load 1 itself is given
    // up, unlike with an empty settings folder, where it stays loaded.
    SdrplayApi a;
    a.load();
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(log.count("sdrplay failed to get path"), 1);
    EXPECT_EQ(sdrplayCopyFolder(), "");
}

TEST_F(SdrplayApiLoad, AnEmptySettingsFolderWritesNothingAtTheRoot)
{
    useVariant("v315");
    makeWireless("");
    SdrplayApi a, b;
    a.load();
    EXPECT_TRUE(a.loaded());
    b.load();
    EXPECT_FALSE(b.loaded());
    // The two loads together log this twice, although the first of them succeeds.
    EXPECT_EQ(log.count("sdrplay failed to get path"), 2);
    EXPECT_FALSE(fs::exists("/sdrplay"));
    EXPECT_FALSE(fs::exists("/sdrplay_api_i2.so"));
    a.close();
}

TEST_F(SdrplayApiLoad, AMissingInstalledFileFailsTheCopy)
{
    // An install folder of the test's own, whose library goes after load 1.
    const fs::path installed = scratch / "installed";
    fs::create_directories(installed);
    // A private copy, so that the test can delete the library without touching the variant the
    // other tests share.
    fs::copy_file(variantLibrary("v315"), installed / "libsdrplay_api.so.3");
    useFolder(installed.string());
    makeWireless();
    SdrplayApi a, b;
    a.load();
    ASSERT_TRUE(a.loaded());
    // Holder a keeps working, since a mapped file outlives its name on Linux. Load 2 copies from
    // the installed path and so finds no source.
    fs::remove(installed / "libsdrplay_api.so.3");
    b.load();
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(log.count("sdrplay dll not found"), 1);
    a.close();
}

TEST_F(SdrplayApiLoad, AFailedFolderOrCopyIsALoadError)
{
    const fs::path installed = scratch / "installed";
    fs::create_directories(installed);
    fs::copy_file(variantLibrary("v315"), installed / "libsdrplay_api.so.3");
    useFolder(installed.string());
    makeWireless();
    SdrplayApi a, b, c;
    a.load();
    ASSERT_TRUE(a.loaded());
    // A file where the folder should be.
    std::ofstream(settings + "/sdrplay") << "in the way\n";
    // The copy folder lies below this name, so it cannot be created while a regular file holds it.
    b.load();
    EXPECT_FALSE(b.loaded());
    // Cleared away so that load 3 gets past creating the folder and fails at the copy instead.
    fs::remove(settings + "/sdrplay");
    // An installed "file" that cannot be copied.
    fs::remove(installed / "libsdrplay_api.so.3");
    // A directory under the library's name passes for existing but cannot be copied as a file.
    fs::create_directories(installed / "libsdrplay_api.so.3");
    c.load();
    EXPECT_FALSE(c.loaded());
    int loadErrors = 0;
    for (const std::string& line : log.lines())
        if (line.rfind("sdrplay load error ", 0) == 0) ++loadErrors;
    // One error each from b and c. Only the start of the line is compared, as the two failures
    // have different causes.
    EXPECT_EQ(loadErrors, 2);
    a.close();
}

} // namespace
} // namespace vc::test
