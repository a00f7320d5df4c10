/*
 * Finds a model's RF gain range and antenna inputs by a linear scan of a fixed table, which ends
 * at the row whose name is null.
 */
#include "radios/sdrplay/sdrplay_models.h"

namespace vc {

const sdrplayModel* sdrplayModelNamed(const std::string& name) noexcept
{
    // Built on the first call and never freed, so returned pointers stay valid until the process
    // ends.
    static const sdrplayModel* const models = new sdrplayModel[8]{
        {"RSP1", 3, 0, {{0, "RX"}}, false},
        {"RSP1A", 9, 0, {{0, "RX"}}, false},
        {"RSP1B", 9, 0, {{0, "RX"}}, false},
        {"RSP2", 8, 0, {{0, "A"}, {1, "B"}, {2, "Hi-Z"}}, false},
        {"RSPduo", 9, 0, {{0, "50 ohm"}, {1, "Hi-Z"}}, true},
        {"RSPdx", 27, 0, {{0, "A"}, {1, "B"}, {2, "C"}}, false},
        {"RSPdxR2", 27, 0, {{0, "A"}, {1, "B"}, {2, "C"}}, false},
        {nullptr, 0, 0, {}, false},
    };
    for (const sdrplayModel* m = models; m->name != nullptr; ++m)
        if (name == m->name) return m;
    return nullptr;
}

} // namespace vc
