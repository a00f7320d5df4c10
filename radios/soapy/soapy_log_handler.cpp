/*
 * Passes SoapySDR's messages to the engine log and derives the library's threshold from that log's
 * own level.
 */
#include "radios/soapy/soapy_log_handler.h"

#include "frame/runtime/engine_log.h"

namespace vc {

extern "C" void soapyLogHandler(SoapySDRLogLevel level, const char* message)
{
    // A null message is logged as empty text.
    const char* text = message != nullptr ? message : "";
    if (level >= SOAPY_SDR_FATAL && level <= SOAPY_SDR_ERROR) engineLog().error("{}", text);
    else engineLog().info("{}", text);
}

SoapySDRLogLevel soapyLibraryLevel()
{
    return engineLog().should_log(spdlog::level::info) ? SOAPY_SDR_INFO : SOAPY_SDR_ERROR;
}

} // namespace vc
