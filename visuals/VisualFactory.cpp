#include "render/Content.h"

namespace kavo
{

std::unique_ptr<Content> createVisual (int)
{
    return nullptr;  // no visuals yet: the tile stays empty
}

} // namespace kavo
