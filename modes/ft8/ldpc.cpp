/*
 * Decodes codewords by belief propagation: checks and variables exchange soft messages until every
 * parity check holds or the iterations run out. ldpcDecode judges each round with ldpcCheck and
 * finds its message slots through an index built once per code. A positive soft value leans to bit
 * 1.
 */
#include "modes/ft8/ldpc.h"

#include <array>

namespace vc::ft8 {

float fastTanh(float x)
{
    if (x < -4.97f) return -1.0f;
    if (x > 4.97f) return 1.0f;
    const float x2 = x * x;
    return x * (945.0f + x2 * (105.0f + x2)) / (945.0f + x2 * (420.0f + x2 * 15.0f));
}

// Stays finite at the ends: x = 1 gives 274 / 120, about 2.28, where the true function is
// infinite.
float fastAtanh(float x)
{
    const float x2 = x * x;
    return x * (945.0f + x2 * (-735.0f + x2 * 64.0f)) / (945.0f + x2 * (-1050.0f + x2 * 225.0f));
}

int ldpcCheck(const ldpcCode& code, const std::uint8_t* bits)
{
    int errors = 0;
    for (int m = 0; m < code.checks; ++m) {
        std::uint8_t parity = 0;
        // The code's tables count variables and checks from 1, the arrays from 0.
        for (int k = 0; k < code.checkDegrees[m]; ++k) parity ^= bits[code.checkVariables[m][k] - 1];
        errors += parity & 1;
    }
    return errors;
}

namespace {

constexpr int maxChecks = 87;
constexpr int maxDegree = 7;

// The slot of a check's k-th variable among that variable's 3 checks, worked
// out once per code.
struct edgeIndex {
    std::array<std::array<std::uint8_t, maxDegree>, maxChecks> slotOfCheckEdge{};

    explicit edgeIndex(const ldpcCode& code)
    {
        for (int m = 0; m < code.checks; ++m)
            for (int k = 0; k < code.checkDegrees[m]; ++k) {
                const int n = code.checkVariables[m][k] - 1;
                for (int c = 0; c < 3; ++c)
                    if (code.variableChecks[n][c] - 1 == m) slotOfCheckEdge[m][k] = static_cast<std::uint8_t>(c);
            }
    }
};

const edgeIndex& indexFor(const ldpcCode& code)
{
    static const edgeIndex index91(ldpc174_91);
    static const edgeIndex index87(ldpc174_87);
    // Codes are told apart by address, so a copy of ldpc174_87 would get the other index.
    return &code == &ldpc174_87 ? index87 : index91;
}

} // namespace

// Returns 0 when decoded satisfies every check; otherwise the lowest count of failed checks seen,
// while decoded keeps the last round's bits.
int ldpcDecode(const ldpcCode& code, const float* soft, int maxIterations, std::uint8_t* decoded)
{
    const edgeIndex& index = indexFor(code);
    float toVariable[codewordBits][3] = {};
    float total[codewordBits];
    int best = code.checks;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        for (int n = 0; n < codewordBits; ++n) {
            total[n] = soft[n] + toVariable[n][0] + toVariable[n][1] + toVariable[n][2];
            decoded[n] = total[n] > 0.0f ? 1 : 0;
        }
        const int errors = ldpcCheck(code, decoded);
        if (errors < best) {
            best = errors;
            if (errors == 0) break;
        }
        // Each edge belongs to one check, so a check can read its edges' old
        // messages and write their new ones in one sweep; the product over the
        // other variables comes from running products from either end.
        for (int m = 0; m < code.checks; ++m) {
            const int degree = code.checkDegrees[m];
            float toCheck[maxDegree];
            for (int k = 0; k < degree; ++k) {
                const int n = code.checkVariables[m][k] - 1;
                // The check's own last message is taken out, so that it does not hear itself. The
                // minus signs here and below fit positive meaning 1: two others leaning to 1 give
                // a positive product and so a negative message, towards 0.
                toCheck[k] = fastTanh(-(total[n] - toVariable[n][index.slotOfCheckEdge[m][k]]) / 2.0f);
            }
            float before[maxDegree + 1];
            before[0] = 1.0f;
            for (int k = 0; k < degree; ++k) before[k + 1] = before[k] * toCheck[k];
            float after = 1.0f;
            for (int k = degree - 1; k >= 0; --k) {
                const int n = code.checkVariables[m][k] - 1;
                // With three values a, b, c the middle edge gets a x c; nothing is divided out, so
                // a zero among them does no harm.
                toVariable[n][index.slotOfCheckEdge[m][k]] = -2.0f * fastAtanh(before[k] * after);
                after *= toCheck[k];
            }
        }
    }
    return best;
}

} // namespace vc::ft8
