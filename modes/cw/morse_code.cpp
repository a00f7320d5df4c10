/*
 * Turns one table of dots and dashes into two lookup arrays: keying patterns by byte for transmit
 * and characters by element code for receive. Both are built on first use and are read-only
 * afterwards, so a character added to the table reaches the keyer at once, but the decoder only if
 * it is a letter or digit.
 */
#include "modes/cw/morse_code.h"

#include <cctype>
#include <string>

namespace vc::cw {
namespace {

struct entry {
    unsigned char c;
    const char* dotsAndDashes;
};

constexpr entry letters[] = {
    {'a', ".-"},    {'b', "-..."},  {'c', "-.-."},  {'d', "-.."},   {'e', "."},     {'f', "..-."},  {'g', "--."},
    {'h', "...."},  {'i', ".."},    {'j', ".---"},  {'k', "-.-"},   {'l', ".-.."},  {'m', "--"},    {'n', "-."},
    {'o', "---"},   {'p', ".--."},  {'q', "--.-"},  {'r', ".-."},   {'s', "..."},   {'t', "-"},     {'u', "..-"},
    {'v', "...-"},  {'w', ".--"},   {'x', "-..-"},  {'y', "-.--"},  {'z', "--.."},  {'0', "-----"}, {'1', ".----"},
    {'2', "..---"}, {'3', "...--"}, {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."},
    {'9', "----."}, {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'!', "-.-.--"}, {'=', "-...-"},
    {'<', ".-..."}, {'>', ".-.-."}, {'%', "...-.-"}, {'+', "-.--."}, {'&', "..-.-"}, {'{', "....--"},
    {'}', "...-."}, {'#', "-...-.-"},
};

std::array<std::string, 256> buildPatterns()
{
    std::array<std::string, 256> p;
    p.fill(" ");
    for (const auto& e : letters) {
        std::string s;
        // Each element brings its own unit of silence and the two blanks below stretch the last
        // one to three, so 'a' becomes ". -" and three blanks.
        for (const char* d = e.dotsAndDashes; *d; ++d) (s += *d) += ' ';
        s += "  ";
        p[e.c] = s;
        if (std::isalpha(e.c)) p[static_cast<unsigned char>(std::toupper(e.c))] = s;
    }
    p[' '] = "       ";
    // Two A's: the end-of-transmission the text asks for, keyed as it is written.
    p['~'] = ". -   . -   ";
    p['@'] = "@";
    return p;
}

std::array<char, 256> buildTree()
{
    std::array<char, 256> t;
    t.fill(' ');
    for (const auto& e : letters) {
        const std::string_view d = e.dotsAndDashes;
        // Punctuation is left out even at five elements, so a code such as "-...-" decodes to a
        // space.
        if (d.size() > 5 || !(std::isalnum(e.c))) continue;
        unsigned code = 0;
        for (const char x : d) code = code << 1 | (x == '-' ? 1u : 0u);
        // The length in the index keeps codes with leading dots apart: "." lands at 32, ".." at 64
        // and ".-" at 65. Five dashes give 160 + 31 = 191, the highest index used.
        t[32 * d.size() + code] = static_cast<char>(e.c);
    }
    return t;
}

} // namespace

std::string_view morsePattern(unsigned char c)
{
    // The returned view points into this static array, so it stays valid after the call.
    static const std::array<std::string, 256> patterns = buildPatterns();
    return patterns[c];
}

const std::array<char, 256>& morseDecodeTree()
{
    static const std::array<char, 256> tree = buildTree();
    return tree;
}

} // namespace vc::cw
