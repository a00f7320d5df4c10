#pragma once
// Programs the engine starts and reaps: an external driver runs as a child
// process of its own. A child is started without a shell (its arguments reach
// it as they are), with its standard output on /dev/null (nothing reads it, and
// a full pipe would stall a chatty child) and the engine's environment as it is.
//
// Every child is reaped: by waitChild once it has ended, or, when its owner
// cannot wait longer, by reapLater, which keeps the id and collects it at a
// later call of reapEnded (every start and wait calls it). Any thread.
#include <chrono>
#include <string>
#include <vector>

namespace vc::platform {

// True for a regular file this process may execute.
bool isExecutableFile(const std::string& path);

// Starts `arguments[0]` (an absolute path) with `arguments` as its argv. The
// process id, or -1 with the system's reason in `error`.
int startChild(const std::vector<std::string>& arguments, std::string* error = nullptr);

// Whether `pid` has ended; when it has, it is reaped and `status` holds its
// wait status (exit code or signal).
bool childEnded(int pid, int* status = nullptr);

// Waits up to `timeout` for `pid` to end and reaps it; false when it still runs.
bool waitChild(int pid, std::chrono::milliseconds timeout, int* status = nullptr);

// `pid` still runs but its owner goes: it is reaped once it ends.
void reapLater(int pid);
// Reaps the children handed to reapLater that have ended; how many still run.
int reapEnded();

// "exit 3", "signal 9": a wait status as a log line shows it.
std::string describeWaitStatus(int status);

} // namespace vc::platform
