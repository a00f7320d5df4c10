// The C interface of vtrx, made from its table.
#include "frame/capi/tables/vtrx.h"
#include VC_HEADER_vtrx
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(vtrx)
