/*
 * Starts child processes and collects their exit statuses without blocking in the kernel.
 * childEnded() makes the one non-blocking check that waitChild() repeats until its deadline and
 * reapEnded() applies to the ids left by reapLater(). That list is the only shared state, and a
 * mutex guards it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace vc::platform {

namespace {

std::mutex orphansLock;
std::vector<int>& orphans()
{
    // Never deleted, so the list is still usable while static objects are being destroyed at exit.
    static auto* list = new std::vector<int>();
    return *list;
}

} // namespace

bool isExecutableFile(const std::string& path)
{
    struct stat s {};
    // Directories can carry execute permission too, hence the test for a regular file; stat
    // follows symbolic links, so a link to a program passes.
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int startChild(const std::vector<std::string>& arguments, std::string* error)
{
    reapEnded();
    if (arguments.empty()) {
        if (error != nullptr) *error = "no program";
        return -1;
    }
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call; the list must end in a
    // null pointer.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (r != 0) {
        if (error != nullptr) *error = std::strerror(r);
        return -1;
    }
    return pid;
}

bool childEnded(int pid, int* status)
{
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    // An id that is no child of ours (reaped already) has ended as far as its owner goes.
    if (r == pid || (r < 0 && errno == ECHILD)) {
        // For an id that is no longer our child, s is still 0, which reads as exit 0.
        if (status != nullptr) *status = s;
        return true;
    }
    return false;
}

bool waitChild(int pid, std::chrono::milliseconds timeout, int* status)
{
    reapEnded();
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a zero timeout still makes one check.
        if (childEnded(pid, status)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void reapLater(int pid)
{
    std::lock_guard guard(orphansLock);
    orphans().push_back(pid);
}

int reapEnded()
{
    std::lock_guard guard(orphansLock);
    auto& list = orphans();
    // The test itself reaps, and the id leaves the list under the same lock; a kept id could later
    // belong to a new child.
    list.erase(std::remove_if(list.begin(), list.end(), [](int pid) { return childEnded(pid); }), list.end());
    return static_cast<int>(list.size());
}

std::string describeWaitStatus(int status)
{
    // On Linux a status of 768 is 3 x 256 and gives "exit 3".
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace vc::platform
