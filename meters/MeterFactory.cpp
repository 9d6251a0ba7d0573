#include "render/Content.h"

namespace kavo
{

std::unique_ptr<Content> createMeter (int)
{
    return nullptr;  // no meters yet: the tile stays empty
}

} // namespace kavo
