// The C interface of ValueLabelItem, made from its table.
#include "frame/capi/tables/ValueLabelItem.h"
#include VC_HEADER_ValueLabelItem
#include "frame/capi/define_exports.h"

VC_DEFINE_EXPORTS(ValueLabelItem)
