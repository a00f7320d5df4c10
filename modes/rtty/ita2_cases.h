#pragma once
// ITA2 (ITU-T S.1) letters and figures cases by five-bit code, bit 0 the first data bit on air.
inline constexpr unsigned char ita2Letters[32] = {0x00, 'E', 0x0A, 'A', 0x20, 'S', 'I', 'U', 0x0D, 'D', 'R', 'J', 'N', 'F', 'C', 'K', 'T', 'Z', 'L', 'W', 'H', 'Y', 'P', 'Q', 'O', 'B', 'G', 0x0E, 'M', 'X', 'V', 0x0F};
inline constexpr unsigned char ita2Figures[32] = {0x00, '3', 0x0A, '-', 0x20, '\'', '8', '7', 0x0D, 0x05, '4', 0x07, ',', '!', ':', '(', '5', '+', ')', '2', 0xA3, '6', '0', '1', '9', '?', '&', 0x0E, '.', '/', '=', 0x0F};
