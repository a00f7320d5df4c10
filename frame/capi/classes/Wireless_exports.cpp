// The C interface of Wireless, made from its table.
#include "frame/capi/tables/Wireless.h"
#include VC_HEADER_Wireless
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(Wireless)
