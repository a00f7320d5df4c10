/*
 * Prints a rate with up to six significant digits: 999999 gives 999.999K, 1000000 gives 1M.
 */
#include "core/radio/rate_label.h"

#include <cstdio>

namespace vc {

std::string formatRateLabel(std::int32_t rate)
{
    char text[100];
    if (rate > 999999)
        std::snprintf(text, sizeof text, "%gM", rate / 1000000.0);
    else
        std::snprintf(text, sizeof text, "%gK", rate / 1000.0);
    return text;
}

} // namespace vc
