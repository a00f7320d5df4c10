#pragma once
// Constants the PSK demodulator and modulator share: the variant codes, the
// convolutional code of QPSK and the receive filters.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vc::psk {

// Variant codes: bit 0 selects QPSK, 8 selects 62.5 baud, 16 selects 125 baud.
enum modeCode : std::int32_t {
    psk31 = 0,
    qpsk31 = 1,
    psk63 = 8,
    qpsk63 = 9,
    psk125 = 16,
    qpsk125 = 17,
};

constexpr bool isModeCode(std::int32_t code)
{
    return code == psk31 || code == qpsk31 || code == psk63 || code == qpsk63 || code == psk125 || code == qpsk125;
}

constexpr bool isQpsk(std::int32_t code) { return (code & 1) != 0; }

constexpr double symbolRate(std::int32_t code)
{
    return (code & 16) ? 125.0 : (code & 8) ? 62.5 : 31.25;
}

const char* modeName(std::int32_t code);

// Symbol (0-3, a turn by that many quarters) for the five newest data bits,
// the newest in bit 0; the encoder and the Viterbi decoder read the same table.
inline constexpr std::array<std::uint8_t, 32> qpskCodeTable = {2, 1, 3, 0, 3, 0, 2, 1, 0, 3, 1, 2, 1, 2, 0, 3,
                                                               1, 2, 0, 3, 0, 3, 1, 2, 3, 0, 2, 1, 2, 1, 3, 0};

namespace detail {
template <std::size_t N, std::size_t H>
constexpr std::array<float, N> mirrored(const float (&half)[H])
{
    static_assert(N == 2 * H - 1);
    std::array<float, N> taps{};
    for (std::size_t i = 0; i < H; ++i) taps[i] = taps[N - 1 - i] = half[i];
    return taps;
}
} // namespace detail

// Low-pass of unity gain at 0 Hz, -3 dB at a twentieth of its input rate:
// each pass takes a quarter of the rate.
inline constexpr float decimationHalf[18] = {
    -0.0002120364f, -0.0007025243f, -0.001668053f, -0.00319348f, -0.005189975f, -0.007286209f,
    -0.008771423f,  -0.00862721f,   -0.005673565f, 0.001178472f, 0.01261353f,   0.02861571f,
    0.04828071f,    0.06981205f,    0.09073501f,   0.1083038f,   0.120019f,     0.1241341f};
// At 16 samples per symbol: flat to 0.8 of the symbol rate, feeding the level and the AFC.
inline constexpr float frequencyHalf[33] = {
    -0.0008822909f, -0.001137439f, -0.001641287f,  -0.002052099f, -0.002217562f, -0.001979116f, -0.001205795f,
    0.0001652725f,  0.002094347f,  0.004412267f,   0.006818937f,  0.008904593f,  0.01020368f,   0.01026632f,
    0.008750745f,   0.005513669f,  0.0006861624f,  -0.005288313f, -0.01165325f,  -0.01739975f,  -0.02137664f,
    -0.02243538f,   -0.01960687f,  -0.01226366f,   -0.0002607867f, 0.01598609f,  0.03549139f,   0.0567733f,
    0.07800239f,    0.09720737f,   0.1125141f,     0.1223778f,    0.1258037f};
// At 16 samples per symbol: the matched shape for timing and decisions.
inline constexpr float bitHalf[33] = {
    0.00004345357f, -0.0004912241f, -0.0007877129f, -0.001350783f, -0.002128781f, -0.003133466f, -0.004366817f,
    -0.005811219f,  -0.007424998f,  -0.009139888f,  -0.01086016f,  -0.01246409f,  -0.01380777f,  -0.01473119f,
    -0.01506706f,   -0.01465089f,   -0.01333342f,   -0.01099166f,  -0.007543125f, -0.002952785f, 0.002754629f,
    0.009493277f,   0.01711331f,    0.02540351f,    0.03409968f,   0.04289584f,   0.05145857f,   0.05944485f,
    0.066521f,      0.07238162f,    0.07676769f,    0.07948162f,   0.08042031f};

inline constexpr auto decimationTaps = detail::mirrored<35>(decimationHalf);
inline constexpr auto frequencyTaps = detail::mirrored<65>(frequencyHalf);
inline constexpr auto bitTaps = detail::mirrored<65>(bitHalf);

} // namespace vc::psk
