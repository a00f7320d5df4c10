// The C interface of agc, made from its table.
#include "frame/capi/tables/agc.h"
#include VC_HEADER_agc
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(agc)
