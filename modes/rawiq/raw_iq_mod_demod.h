#pragma once
// Raw IQ: the mode demodulates nothing and transmits nothing, and its
// transceiver runs no transmit filter for it; the front end takes the IQ
// through the transceiver's own IQ notices.
#include "core/radio/mod_demod.h"

namespace vc {

class RawIQModDemod : public modDemod {
public:
    explicit RawIQModDemod(std::shared_ptr<syncTask> strand);
};

} // namespace vc
