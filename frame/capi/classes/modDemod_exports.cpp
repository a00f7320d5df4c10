// The C interface of modDemod, made from its table.
#include "frame/capi/tables/modDemod.h"
#include VC_HEADER_modDemod
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(modDemod)
