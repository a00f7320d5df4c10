/*
 * Maps the six variant codes to their names; other codes also get a static string, never null.
 */
#include "modes/psk/psk_tables.h"

namespace vc::psk {

const char* modeName(std::int32_t code)
{
    switch (code) {
    case psk31: return "PSK31";
    case qpsk31: return "QPSK31";
    case psk63: return "PSK63";
    case qpsk63: return "QPSK63";
    case psk125: return "PSK125";
    case qpsk125: return "QPSK125";
    default: return "";
    }
}

} // namespace vc::psk
