#pragma once
// Placeholder for FSK: its three settings are stored and nothing else. Receive
// gives silence of the block's length; transmit writes nothing.
#include "core/radio/mod_demod.h"

namespace vc {

class fskModDemod : public modDemod {
public:
    explicit fskModDemod(std::shared_ptr<syncTask> strand);

    buff<float> demodulate(buff<complexf> iq) override;

    asyncProperty<std::int32_t> f0{1500};
    asyncProperty<std::int32_t> f1{1800};
    asyncProperty<std::int32_t> baud{300};
};

} // namespace vc
