// The period decoder beside jt9 (wsjtx) on the same files: the real FT8
// recordings, the busy ones (websdr_test*) on their own, and an FT4 period made
// from ft4code's tones. jt9 runs as one child process per file, as a station
// program would start it, in a scratch working folder of its own.
#include "modes/ft8/period_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef VC_FT8_RECORDINGS
#define VC_FT8_RECORDINGS ""
#endif

namespace {

namespace fs = std::filesystem;

// Lists the .wav files directly inside the folder, not those in subfolders. rfind from position 0
// is a prefix test, so with busyOnly set websdr_test1.wav passes and my_websdr_test1.wav does not.
std::vector<fs::path> recordings(bool busyOnly)
{
    std::vector<fs::path> out;
    const fs::path dir = VC_FT8_RECORDINGS;
    // A missing folder gives an empty list instead of an exception, and ours and jt9 then skip
    // their benchmark with an error text.
    if (dir.empty() || !fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".wav" && (!busyOnly || e.path().filename().string().rfind("websdr_test", 0) == 0))
            out.push_back(e.path());
    // directory_iterator promises no order; sorting gives both decoders the same sequence of
    // files.
    std::sort(out.begin(), out.end());
    return out;
}

// Gathers the command's standard output until end of file. The exit status is dropped and a failed
// popen gives an empty string, so a caller can't tell failure from silence.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Lines of jt9's output that carry a message (" ~ " marks FT8, " + " FT4).
int decodesIn(const std::string& output)
{
    // The two spaces after the sign belong to the mark, so a report such as "R+05" inside a
    // message is not counted.
    int n = 0;
    for (const char* mark : {" ~  ", " +  "})
        for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) ++n;
    return n;
}

// A file removed when the benchmark program ends.
struct scratchFile {
    fs::path path;
    // The error_code overload keeps remove from throwing, since an exception leaving a destructor
    // would end the program.
    ~scratchFile() { std::error_code ignored; fs::remove(path, ignored); }
};

// One FT4 period (90000 samples) holding "CQ K1ABC FN42" from ft4code's tones
// at 1000 Hz in noise, written once.
fs::path ft4Fixture()
{
    // The initialiser runs on the first call only, so our decoder and jt9 read the same file. The
    // process id in the name keeps simultaneous runs apart.
    static const scratchFile file{[] {
        const fs::path p = fs::temp_directory_path() / ("vc-ft4-bench-" + std::to_string(::getpid()) + ".wav");
        const std::string out = run("ft4code 'CQ K1ABC FN42' 2>/dev/null");
        std::string tones;
        // The tones are the digits 0 to 3 on the line after the "R Sync" heading. Without that
        // heading tones stays empty and the file holds noise alone.
        const auto at = out.find("R Sync");
        if (at != std::string::npos) {
            const auto line = out.find('\n', at) + 1;
            for (std::size_t i = line; i < out.size() && out[i] != '\n'; ++i)
                if (out[i] >= '0' && out[i] <= '3') tones += out[i];
        }
        std::vector<float> samples(90000);
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 300.0f);
        for (auto& s : samples) s = noise(rng);
        double phase = 0.0;
        for (std::size_t s = 0; s < tones.size(); ++s)
            for (int j = 0; j < 576; ++j) {
                // At 12000 Hz the first tone starts after 6000 samples (0.5 s) and a tone lasts
                // 576 samples (48 ms). There is room for 145 whole tones; samples past the end are
                // dropped.
                const std::size_t i = 6000 + s * 576 + static_cast<std::size_t>(j);
                if (i < samples.size()) samples[i] += static_cast<float>(1000.0 * std::sin(phase));
                // Tones lie 12000 / 576 = 20.83 Hz apart, so tone 3 is at 1062.5 Hz. The phase
                // runs on between tones, which avoids jumps that would widen the spectrum.
                phase += 2.0 * M_PI * (1000.0 + 12000.0 / 576.0 * (tones[s] - '0')) / 12000.0;
            }
        std::ofstream f(p, std::ios::binary);
        auto put = [&](std::uint32_t v, int bytes) { for (int i = 0; i < bytes; ++i) f.put(static_cast<char>(v >> (8 * i))); };
        f.write("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8
        // for the data header and 180000 of samples.
        put(36 + 2 * 90000, 4);
        f.write("WAVEfmt ", 8);
        put(16, 4), put(1, 2), put(1, 2), put(12000, 4), put(24000, 4), put(2, 2), put(16, 2);
        f.write("data", 4);
        put(2 * 90000, 4);
        // Clamping comes before the narrowing so that a peak can't wrap round. The unsigned cast
        // keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
        for (float s : samples) put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -32767.0f, 32767.0f)))), 2);
        return p;
    }()};
    return file.path;
}

void ours(benchmark::State& state, const std::vector<fs::path>& files, vc::ft8::jtMode mode)
{
    if (files.empty()) {
        state.SkipWithError("no recordings (set VC_FT8_RECORDINGS)");
        return;
    }
    vc::ft8::decodedRecord records[vc::ft8::maxRecords];
    long decodes = 0;
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            const int n = mode == vc::ft8::jtMode::ft8 ? vc::ft8::decodeFt8(f.c_str(), records)
                                                       : vc::ft8::decodeFt4(f.c_str(), records);
            // A negative result counts as no decodes, so it can't lower the total.
            decodes += std::max(n, 0);
            benchmark::DoNotOptimize(records);
        }
        elapsed += std::chrono::steady_clock::now() - start;
    }
    // Both counters are means over files and passes: 10 iterations over 5 files divide by 50. jt9
    // computes them the same way, so the figures compare directly.
    const double perFile = static_cast<double>(state.iterations()) * static_cast<double>(files.size());
    state.counters["ms_per_file"] = std::chrono::duration<double, std::milli>(elapsed).count() / perFile;
    state.counters["decodes_per_file"] = static_cast<double>(decodes) / perFile;
}

void jt9(benchmark::State& state, const std::vector<fs::path>& files, const std::string& options)
{
    if (files.empty()) {
        state.SkipWithError("no files");
        return;
    }
    // Without this check a missing jt9 would show up as a very fast run with no decodes, because
    // run hides the failure.
    if (std::system("command -v jt9 >/dev/null 2>&1") != 0) {
        state.SkipWithError("jt9 (package wsjtx) not installed");
        return;
    }
    const fs::path work = fs::temp_directory_path() / ("vc-jt9-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    long decodes = 0;
    // Wall time is measured here because jt9 works in a child process, whose CPU time is not in
    // the benchmark's own CPU column.
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The cd puts files that jt9 writes to its working folder into the scratch one. It also
        // means the recordings folder must be an absolute path. Starting the shell and jt9 is part
        // of the measured time.
        for (const auto& f : files) decodes += decodesIn(run("cd '" + work.string() + "' && jt9 " + options + " '" + f.string() + "' 2>/dev/null"));
        elapsed += std::chrono::steady_clock::now() - start;
    }
    fs::remove_all(work);
    const double perFile = static_cast<double>(state.iterations()) * static_cast<double>(files.size());
    state.counters["ms_per_file"] = std::chrono::duration<double, std::milli>(elapsed).count() / perFile;
    state.counters["decodes_per_file"] = static_cast<double>(decodes) / perFile;
}

void BM_Ft8AllRecordings(benchmark::State& state) { ours(state, recordings(false), vc::ft8::jtMode::ft8); }
void BM_Ft8BusyRecordings(benchmark::State& state) { ours(state, recordings(true), vc::ft8::jtMode::ft8); }
void BM_Ft4Period(benchmark::State& state) { ours(state, {ft4Fixture()}, vc::ft8::jtMode::ft4); }
void BM_Jt9Depth1AllRecordings(benchmark::State& state) { jt9(state, recordings(false), "-8 -d 1"); }
void BM_Jt9Depth1BusyRecordings(benchmark::State& state) { jt9(state, recordings(true), "-8 -d 1"); }
void BM_Jt9Depth3BusyRecordings(benchmark::State& state) { jt9(state, recordings(true), "-8 -d 3"); }
void BM_Jt9Ft4Period(benchmark::State& state) { jt9(state, {ft4Fixture()}, "-5 -p 7 -d 1"); }

BENCHMARK(BM_Ft8AllRecordings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ft8BusyRecordings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ft4Period)->Unit(benchmark::kMillisecond);
// One fixed pass keeps the library from repeating the slow child processes to reach its minimum
// time.
BENCHMARK(BM_Jt9Depth1AllRecordings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Jt9Depth1BusyRecordings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Jt9Depth3BusyRecordings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Jt9Ft4Period)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
