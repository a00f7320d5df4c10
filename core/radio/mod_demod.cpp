/*
 * Supplies do-nothing defaults for a modulator/demodulator, a transmit level meter and a locked
 * weak link to the owning vtrx, through which push-to-talk is requested.
 */
#include "core/radio/mod_demod.h"

#include "core/radio/vtrx.h"
#include "frame/runtime/engine_log.h"

namespace vc {

modDemod::modDemod(std::shared_ptr<syncTask> strand) : asyncObject(std::move(strand)) {}

modDemod::~modDemod() = default;

buff<float> modDemod::demodulate(buff<complexf>) { return {}; }
void modDemod::modulate(buff<complexf>, buff<complexf>) {}
std::int32_t modDemod::sampleRate() { return 48000; }
void modDemod::setRxFilter(std::int32_t, std::int32_t) {}
void modDemod::setTxFilter(std::int32_t, std::int32_t) {}
void modDemod::setVfo(std::int64_t) {}
void modDemod::init() {}
void modDemod::armTxDelay(bool) {}

void modDemod::measureTxLevel(const buff<complexf>& block)
{
    for (const complexf& z : block) {
        // Squared magnitude, so an amplitude of 0.5 reads 0.25.
        const float p = z.real() * z.real() + z.imag() * z.imag();
        if (p > 1.0f) ++meterClips_;
        if (p > meterPeak_) meterPeak_ = p;
    }
    meterSamples_ += static_cast<std::int32_t>(block.size());
    if (meterSamples_ < 9600) return;
    // Up to 1 the value is the peak; above, it is 1 plus the clipped share: 96 clips in 9600
    // samples give 1.01.
    const float value = meterPeak_ <= 1.0f ? meterPeak_
                                           : 1.0f + static_cast<float>(meterClips_) / static_cast<float>(meterSamples_);
    OpLevel.set(value, true);
    meterClips_ = 0;
    meterPeak_ = 0.0f;
    meterSamples_ = 0;
}

std::shared_ptr<vtrx> modDemod::owner() const
{
    std::lock_guard guard(ownerLock_);
    return owner_.lock();
}

void modDemod::setOwner(const std::shared_ptr<vtrx>& v)
{
    std::lock_guard guard(ownerLock_);
    owner_ = v;
}

void modDemod::releaseOwner(const vtrx* v)
{
    std::lock_guard guard(ownerLock_);
    // A late release by a former owner must not detach its successor.
    if (owner_.lock().get() == v) owner_.reset();
}

void modDemod::setOwnerPtt(bool on)
{
    auto v = owner();
    if (!v) return;
    // The task holds the vtrx strongly, so it exists until ptt is set.
    v->queueSeq(setItem([v, on] { v->ptt.set(on, true); }, "vtrx.setPtt"));
}

} // namespace vc
