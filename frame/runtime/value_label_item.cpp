/*
 * Two ways to build the item: bare on a strand, or with value and label both set in the
 * initialiser list.
 */
#include "frame/runtime/value_label_item.h"

namespace vc {

ValueLabelItem::ValueLabelItem(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}

ValueLabelItem::ValueLabelItem(std::shared_ptr<syncTask> strand, std::int32_t value, std::string label)
    : asyncObject(std::move(strand)), Value(value, true), Label(std::move(label), true)
{
}

ValueLabelItem::~ValueLabelItem() = default;

} // namespace vc
