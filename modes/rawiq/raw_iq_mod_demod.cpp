/*
 * Sets up a mode that clears useTxFilter and otherwise keeps modDemod's behaviour.
 */
#include "modes/rawiq/raw_iq_mod_demod.h"

namespace vc {

RawIQModDemod::RawIQModDemod(std::shared_ptr<syncTask> strand) : modDemod(std::move(strand)) { useTxFilter = false; }

} // namespace vc
