// Where the bytes of a profile come from and go to.
#pragma once

#include "cms/core/memory.h"
#include "support/bytes.h"

namespace kx::cms {

/// A handler reports its own failures to the logger.
class cmsProfileIO : Pinned {
public:
    [[nodiscard]] virtual bool read(cmsEngineContext *ctx, MutableBytes buffer) = 0;
    [[nodiscard]] virtual bool write(cmsEngineContext *ctx, Bytes data) = 0;
    [[nodiscard]] virtual bool seek(cmsEngineContext *ctx, uint32_t offset) = 0;
    virtual uint32_t tell(cmsEngineContext *ctx) = 0;

    /// The size of the data there is to read.
    virtual uint32_t reported_size() const { return 0; }

    /// The path of a file; otherwise empty.
    virtual const char *name() const { return ""; }

    /// Lets go of the data. A handler is closed when it is freed; closing it earlier shows whether that went well.
    virtual bool close(cmsEngineContext *) { return true; }
    void dispose(cmsEngineContext *ctx) { close(ctx); }
};

/// Keeps count of the position and nothing else, which measures a profile.
Owner<cmsProfileIO> cmsOpenNullIO(cmsEngineContext *ctx);

/// Reads and overwrites a private copy of the data.
Owner<cmsProfileIO> cmsOpenMemoryIO(cmsEngineContext *ctx, const void *data, uint32_t size);

Owner<cmsProfileIO> cmsOpenFileIOForWriting(cmsEngineContext *ctx, const char *path);

} // namespace kx::cms
