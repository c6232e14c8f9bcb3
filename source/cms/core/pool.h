// Memory that is handed out in pieces and freed all at once.
#pragma once

#include <cstddef>

namespace kx::cms {

struct cmsEngineContext;

class Pool {
public:
    /// Memory aligned for any type, or null. The first call makes the first block; each later block doubles.
    void *allocate(cmsEngineContext *ctx, size_t size);
    void dispose(cmsEngineContext *ctx);

private:
    struct Block;
    Block *newest_ = nullptr;
};

} // namespace kx::cms
