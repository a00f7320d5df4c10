/*
 * Opens the vendor library at run time and resolves its entries into the holder's pointers. load()
 * draws a process-wide number: number 1 opens the installed file and derives the folder for copies
 * from the version it reports, while higher numbers wait for that to end and open a copy numbered
 * after themselves. Holders share one process state behind a mutex. A load can fail without
 * telling its caller, so owners must test loaded() before they call an entry.
 */
#include "radios/sdrplay/sdrplay_api.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/audio/wireless.h"
#include "frame/runtime/engine_log.h"
#include "platform/file_copy.h"
#include "platform/sdrplay_install.h"

namespace vc {

namespace {

// What the first load fixes for every later one. Later loads wait for
// `firstDone`, so they never read the texts while the first load writes them.
struct processState {
    std::atomic<std::int32_t> nextLoad{1};
    std::mutex lock;
    std::condition_variable firstFinished;
    bool firstDone = false;
    std::string installPath;
    // Stays empty unless the first load opened the library and learnt both its version and the
    // settings folder.
    std::string copyFolder;
};

// Never destroyed: a holder may load or close while exit() runs.
processState& state()
{
    static processState* s = new processState;
    return *s;
}

// Marks the first load finished on every way out of it.
struct firstLoadDone {
    ~firstLoadDone()
    {
        processState& s = state();
        {
            std::lock_guard guard(s.lock);
            s.firstDone = true;
        }
        s.firstFinished.notify_all();
    }
};

bool fileExists(const std::string& path)
{
    // The error_code overload makes a failed query count as a missing file instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

} // namespace

std::string sdrplayVersionText(std::string formatted)
{
    for (char& c : formatted)
        if (c == ',') c = '.';
    // The size test matters because resize would pad a shorter text with null characters.
    if (formatted.size() > 4) formatted.resize(4);
    return formatted;
}

// The counter holds the next number: after two loads it stands at 3 and this gives 2, failed loads
// included.
int sdrplayLoadsDrawn() noexcept { return state().nextLoad.load() - 1; }

std::string sdrplayInstallPath()
{
    std::lock_guard guard(state().lock);
    return state().installPath;
}

std::string sdrplayCopyFolder()
{
    std::lock_guard guard(state().lock);
    return state().copyFolder;
}

void SdrplayApi::clear() noexcept
{
    // The entries point into the library, so they are nulled together with the module that backs
    // them.
    module_.close();
#define VC_SDRPLAY_CLEAR(entry, name) entry = nullptr;
    VC_SDRPLAY_ENTRIES(VC_SDRPLAY_CLEAR)
#undef VC_SDRPLAY_CLEAR
}

const char* SdrplayApi::errorText(sdrplay_api_ErrT code) const noexcept
{
    // Covers an empty holder as well as a code for which the library returns null.
    const char* text = GetErrorString != nullptr ? GetErrorString(code) : nullptr;
    return text != nullptr ? text : "unknown error";
}

void SdrplayApi::load()
{
    // fetch_add hands each caller a different number, so exactly one load in the process gets 1.
    const std::int32_t number = state().nextLoad.fetch_add(1);
    try {
        loadNumbered(number);
    } catch (const std::exception& e) {
        engineLog().error("sdrplay load error {}", e.what());
        unload();
    } catch (...) {
        engineLog().error("sdrplay load error");
        unload();
    }
}

void SdrplayApi::loadNumbered(int number)
{
    processState& s = state();
    if (number == 1) {
        // Stands first in the branch, so that it is destroyed last, after learnCopyFolder has
        // stored the folder that waiting loads need.
        firstLoadDone done;
        const auto folder = platform::sdrplayInstallFolder();
        if (!folder) {
            engineLog().info("sdrplay registry key not found");
            return;
        }
        const std::string path = *folder + "/" + platform::sdrplayLibraryName;
        {
            std::lock_guard guard(s.lock);
            s.installPath = path;
        }
        if (!fileExists(path)) {
            engineLog().info("sdrplay dll not found {}", path);
            return;
        }
        if (openLibrary(path)) learnCopyFolder();
        return;
    }

    std::string installPath;
    std::string copyFolder;
    {
        // The predicate lets a load that comes after the first has finished pass at once. The
        // texts are copied so that the file work below runs without the lock.
        std::unique_lock guard(s.lock);
        s.firstFinished.wait(guard, [&s] { return s.firstDone; });
        installPath = s.installPath;
        copyFolder = s.copyFolder;
    }
    // Without a folder below the settings the copy would land at the
    // filesystem's root.
    if (copyFolder.empty() || !std::filesystem::path(copyFolder).is_absolute()) {
        engineLog().error("sdrplay failed to get path");
        return;
    }
    const std::string path = copyFolder + "/" + platform::sdrplayCopyName(number);
    // A copy already at this path is used as it is; the installed file is needed only to make a
    // missing one.
    if (!fileExists(path)) {
        if (!fileExists(installPath)) {
            engineLog().info("sdrplay dll not found");
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(copyFolder, error);
        if (error) {
            engineLog().error("sdrplay load error {}", error.message());
            return;
        }
        std::string why;
        if (platform::copyFileWhole(installPath, path, &why) == platform::copyResult::failed) {
            if (why.empty()) engineLog().error("sdrplay load error");
            else engineLog().error("sdrplay load error {}", why);
            return;
        }
    }
    if (!fileExists(path)) {
        engineLog().info("sdrplay dll not found {}", path);
        return;
    }
    openLibrary(path);
}

bool SdrplayApi::openLibrary(const std::string& path)
{
    std::string why;
    module_ = platform::runtimeLibrary::open(path, &why);
    if (!module_) {
        engineLog().error("sdrplay failed to load dll {}", path);
        return false;
    }
    // Each entry is looked up even after one is missing, and a single null rejects the library.
    bool complete = true;
#define VC_SDRPLAY_RESOLVE(entry, name)                                                                \
    entry = reinterpret_cast<sdrplay_api_##entry##_t>(platform::loadDllFunction(module_, name, engineLog())); \
    complete = complete && entry != nullptr;
    VC_SDRPLAY_ENTRIES(VC_SDRPLAY_RESOLVE)
#undef VC_SDRPLAY_RESOLVE
    if (!complete) {
        engineLog().error("sdrplay failed to load functions");
        unload();
        return false;
    }
    engineLog().info("sdrplay dll loaded{}", path);
    const sdrplay_api_ErrT opened = Open();
    if (opened != sdrplay_api_Success) {
        // The text is copied before unload(), which nulls GetErrorString and closes the library
        // that may own the characters.
        const std::string text = errorText(opened);
        unload();
        engineLog().info("sdrplay_api_Open {}", text);
        return false;
    }
    engineLog().info("sdrplay dll opened");
    return true;
}

void SdrplayApi::learnCopyFolder()
{
    engineLog().info("sdrplay getting version");
    float version = 0.0f;
    const sdrplay_api_ErrT asked = ApiVersion(&version);
    if (asked != sdrplay_api_Success) {
        engineLog().info("sdrplay_api_ApiVersion failed");
        engineLog().error("sdrplay_api_ApiVersion failed {}", errorText(asked));
        return;
    }
    engineLog().info("sdrplay getting path");
    const std::shared_ptr<Wireless> wireless = getWireless();
    if (!wireless) {
        engineLog().error("sdrplay failed to get path");
        unload();
        return;
    }
    const std::string settings = wireless->settingsFolder();
    // An empty settings folder would put the copies at the filesystem's root;
    // this load keeps the installed file, later ones find no copy folder.
    if (settings.empty() || !std::filesystem::path(settings).is_absolute()) {
        engineLog().error("sdrplay failed to get path");
        return;
    }
    engineLog().info("sdrplay got path {}", settings);
    char formatted[64];
    // The six decimals of %f round away the float's error before the cut: 3.07 is held as about
    // 3.06999993, prints as 3.070000 and gives a folder ending in verx86_3.07, where cutting the
    // unrounded digits would give 3.06.
    std::snprintf(formatted, sizeof formatted, "%f", static_cast<double>(version));
    const std::string folder = settings + "/sdrplay/ver" + "x86_" + sdrplayVersionText(formatted);
    engineLog().info("sdrplay got path {}", folder);
    std::lock_guard guard(state().lock);
    state().copyFolder = folder;
}

void SdrplayApi::unload() noexcept { clear(); }

void SdrplayApi::close()
{
    // An empty holder has a null Close entry. In a loaded one Close must run before clear(), which
    // nulls it.
    if (!loaded()) return;
    std::fputs("closing sdrplay\r\n", stdout);
    Close();
    clear();
}

} // namespace vc
