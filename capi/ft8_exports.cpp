// The decoder of recorded FT8, FT4 and JS8 periods. The whole decode runs on the
// caller's thread; nothing is queued. A null path or result array gives -1, as
// does a file the decoders cannot read; nothing thrown leaves the export.
#include <cstddef>
#include <cstdint>

#include "capi/c_interface.h"
#include "capi/export.h"
#include "capi/guarded.h"
#include "frame/runtime/engine_log.h"
#include "modes/ft8/period_decoder.h"

static_assert(sizeof(DecodedMessage) == sizeof(vc::ft8::decodedRecord));
static_assert(offsetof(DecodedMessage, frequency) == offsetof(vc::ft8::decodedRecord, frequency));
static_assert(offsetof(DecodedMessage, time) == offsetof(vc::ft8::decodedRecord, time));
static_assert(offsetof(DecodedMessage, snr) == offsetof(vc::ft8::decodedRecord, snr));
static_assert(offsetof(DecodedMessage, bits) == offsetof(vc::ft8::decodedRecord, bits));
static_assert(offsetof(DecodedMessage, reserved) == offsetof(vc::ft8::decodedRecord, unused));

VC_API std::int32_t ft8decode(const char* path, DecodedMessage* results, std::int32_t /*unused*/, std::int32_t type)
{
    if (path == nullptr || results == nullptr) {
        vc::engineLog().error("ft8decode null {}", path == nullptr ? "path" : "result array");
        return -1;
    }
    auto* records = reinterpret_cast<vc::ft8::decodedRecord*>(results);
    return vc::capi::guarded<std::int32_t>("ft8decode", -1, [&] {
        switch (type) {
        case 8: return vc::ft8::decodeFt8(path, records);
        case 10: return vc::ft8::decodeJs8(path, records);
        default: return vc::ft8::decodeFt4(path, records);
        }
    });
}
