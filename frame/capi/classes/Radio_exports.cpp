// The C interface of Radio, made from its table.
#include "frame/capi/tables/Radio.h"
#include VC_HEADER_Radio
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(Radio)
