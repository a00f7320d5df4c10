#pragma once
// The dump file holds one record: the last catch-all that fired, as a tag, one
// blank and the task name, with no line end. It tells what was running when the
// engine last swallowed an unknown failure.
#include <string>

namespace vc {

// "dump.txt" in the current folder until `init` names its own.
void setDumpPath(std::string path);
std::string dumpPath();

// Replaces the file's content with "<tag> <text>". Failures are ignored.
void writeDump(const char* tag, const char* text) noexcept;

} // namespace vc
