#pragma once
// What the FT8, FT4 and JS8 tests share: running the Debian peers (wsjtx's
// ft8code, ft4code, ft8sim and jt9, js8call's js8) and reading what they print,
// writing 16-bit WAV files, and a plain FSK synthesiser for tone sequences.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vc::ft8::test {

inline bool havePeer(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The text's single quotes escaped for a shell command line.
inline std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string runCommand(const std::string& command)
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

// The line after the first line that starts with `heading`, without spaces.
inline std::string lineAfter(const std::string& text, const std::string& heading)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(heading, 0) == 0) {
            std::getline(in, line);
            std::string digits;
            for (char c : line)
                if (c != ' ' && c != '\r') digits += c;
            return digits;
        }
    return {};
}

inline std::vector<std::uint8_t> bitsOf(const std::string& digits)
{
    std::vector<std::uint8_t> bits;
    for (char c : digits) bits.push_back(static_cast<std::uint8_t>(c - '0'));
    return bits;
}

// What ft8code or ft4code prints for one message: the 77 message bits (FT4:
// after scrambling), the CRC-14, the parity bits and the channel tones.
struct peerCode {
    std::vector<std::uint8_t> message;   // 77 (FT4: unscrambled)
    std::vector<std::uint8_t> sent;      // 77 bits as sent (FT4: scrambled)
    std::vector<std::uint8_t> crc;       // 14
    std::vector<std::uint8_t> parity;    // 83
    std::vector<int> tones;              // 79 (FT8) or 103 (FT4, without the ramp symbols)
    std::vector<std::uint8_t> codeword() const
    {
        std::vector<std::uint8_t> c = sent;
        c.insert(c.end(), crc.begin(), crc.end());
        c.insert(c.end(), parity.begin(), parity.end());
        return c;
    }
};

inline peerCode ft8code(const std::string& text)
{
    const std::string out = runCommand("ft8code " + shellQuoted(text) + " 2>/dev/null");
    peerCode code;
    code.message = bitsOf(lineAfter(out, "Source-encoded message, 77 bits"));
    code.sent = code.message;
    code.crc = bitsOf(lineAfter(out, "14-bit CRC"));
    code.parity = bitsOf(lineAfter(out, "83 Parity bits"));
    for (char c : lineAfter(out, "  Sync")) code.tones.push_back(c - '0');
    return code;
}

inline peerCode ft4code(const std::string& text)
{
    const std::string out = runCommand("ft4code " + shellQuoted(text) + " 2>/dev/null");
    peerCode code;
    code.message = bitsOf(lineAfter(out, "Source-encoded message before scrambling"));
    code.sent = bitsOf(lineAfter(out, "Source-encoded message after scrambling"));
    code.crc = bitsOf(lineAfter(out, "14-bit CRC"));
    code.parity = bitsOf(lineAfter(out, "83 Parity bits"));
    // The tone line starts and ends with a ramp symbol ("R"), printed as 0.
    std::string line = lineAfter(out, "R Sync");
    for (std::size_t i = 1; i + 1 < line.size(); ++i) code.tones.push_back(line[i] - '0');
    return code;
}

// The 77 bits MSB first in 10 bytes, as a decoded record holds them.
inline std::array<std::uint8_t, 10> packed(const std::vector<std::uint8_t>& bits)
{
    std::array<std::uint8_t, 10> bytes{};
    for (std::size_t i = 0; i < bits.size() && i < 80; ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return bytes;
}

// A 16-bit PCM WAV of the samples (values in 16-bit units, rounded and clamped).
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate = 12000,
                     std::uint16_t channels = 1, std::uint16_t bits = 16, std::uint32_t fmtSize = 16)
{
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { f.put(static_cast<char>(v)); f.put(static_cast<char>(v >> 8)); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size()) * 2;
    f.write("RIFF", 4);
    u32(bytes + 20 + fmtSize);
    f.write("WAVEfmt ", 8);
    u32(fmtSize);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
    for (std::uint32_t i = 16; i < fmtSize; ++i) f.put(0);
    f.write("data", 4);
    u32(bytes);
    for (float s : samples) {
        const long v = std::lround(std::fmax(-32767.0f, std::fmin(32767.0f, s)));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
}

// Adds continuous-phase FSK of `tones` to `into`: tone k at f0 + k * spacing Hz,
// `perSymbol` samples each, from sample `start`, amplitude `amplitude`.
inline void addFsk(std::vector<float>& into, const std::vector<int>& tones, double f0, double spacing, int perSymbol,
                   double rate, std::size_t start, double amplitude)
{
    double phase = 0.0;
    for (std::size_t s = 0; s < tones.size(); ++s) {
        const double step = 2.0 * M_PI * (f0 + spacing * tones[s]) / rate;
        for (int j = 0; j < perSymbol; ++j) {
            const std::size_t at = start + s * static_cast<std::size_t>(perSymbol) + static_cast<std::size_t>(j);
            if (at < into.size()) into[at] += static_cast<float>(amplitude * std::sin(phase));
            phase += step;
        }
    }
}

// A fresh scratch folder below the system's temporary one.
inline std::filesystem::path scratchDir(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("vc-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace vc::ft8::test
