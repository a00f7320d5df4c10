#pragma once
// Morse keying patterns and the receive decode table. A pattern is a text of
// elements: "." one unit of tone, "-" three, " " one unit of silence, "@" idle;
// every pattern ends with its own gaps (one unit after each element, three after
// the character), so spacing comes from the patterns alone.
#include <array>
#include <string_view>

namespace vc::cw {

// The pattern of a byte; bytes without a character key one unit of silence.
// Read-only, any thread.
std::string_view morsePattern(unsigned char c);

// Index 32·elements + code (dot 0, dash 1, the first element the highest used
// bit): lower-case letters for 1-4 elements, digits for 5, space elsewhere.
const std::array<char, 256>& morseDecodeTree();

} // namespace vc::cw
