// The C interface of proxyModDemod, made from its table.
#include "frame/capi/tables/proxyModDemod.h"
#include VC_HEADER_proxyModDemod
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(proxyModDemod)
