/*
 * Answers each received block with equally many zeros, whatever the IQ holds.
 */
#include "modes/fsk/fsk_mod_demod.h"

namespace vc {

fskModDemod::fskModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) {}

buff<float> fskModDemod::demodulate(buff<complexf> iq) { return buff<float>(iq.size(), 0.0f); }

} // namespace vc
