// The C interface of calibLine, made from its table.
#include "frame/capi/tables/calibLine.h"
#include VC_HEADER_calibLine
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(calibLine)
