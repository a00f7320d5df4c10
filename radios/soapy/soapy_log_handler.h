#pragma once
// Where SoapySDR's own messages go: the engine log. Registered process-wide by a
// controller's first Discover; the library calls it from whatever thread logs.
#include <SoapySDR/Logger.h>

namespace vc {

// Levels fatal, critical and error (1-3) as error lines, every other as info.
extern "C" void soapyLogHandler(SoapySDRLogLevel level, const char* message);

// The library's own threshold that matches the engine's: info (6) while the
// engine logs info, else error (3).
SoapySDRLogLevel soapyLibraryLevel();

} // namespace vc
