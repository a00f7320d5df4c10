#pragma once
// The microphone equaliser curve as the voice modes read it, with or without a
// Wireless: without one the curve is flat and its revision is one no Wireless
// ever reports, so a mode that rebuilt flat rebuilds again once a Wireless exists.
#include "dsp/buffer/buff.h"

namespace vc {

// Revision of the process-wide curve; noMicCurveRevision while there is no Wireless.
inline constexpr int noMicCurveRevision = -2;
int micCurveRevisionNow();
// n gains along the curve (gain j for j x 24000 / n Hz); all 1 without a Wireless.
buff<float> micCurveNow(int n);

} // namespace vc
