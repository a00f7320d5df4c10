// The C interface of asyncObject, made from its table.
#include "frame/capi/tables/asyncObject.h"
#include VC_HEADER_asyncObject
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(asyncObject)
