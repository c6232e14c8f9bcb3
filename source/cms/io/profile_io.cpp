/*
 * Provides three back ends for reading and writing profiles behind one interface: one that only
 * counts, one over a private copy of a memory block, and one over a stdio file. The opening
 * functions build the back end in an Owner and return it empty on failure. Running a writer
 * against the counting one and then asking for `tell` gives the position it would reach, without
 * storing anything.
 */
#include "cms/io/profile_io.h"

#include <cstdio>

#include "cms/core/context.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

class NullIO final : public cmsProfileIO {
public:
    bool read(cmsEngineContext *, MutableBytes buffer) override { return advance(buffer.size()); }
    bool write(cmsEngineContext *, Bytes data) override { return advance(data.size()); }
    uint32_t tell(cmsEngineContext *) override { return position_; }

    bool seek(cmsEngineContext *, uint32_t offset) override
    {
        position_ = offset;
        return true;
    }

private:
    bool advance(size_t size)
    {
        // A move past 32 bits fails and leaves the position alone: from 4294967290, 10 more bytes
        // do not fit.
        const auto end = checked_add<uint32_t>(position_, size);
        position_ = end.value_or(position_);
        return end.has_value();
    }

    uint32_t position_ = 0;
};

class MemoryIO final : public cmsProfileIO {
public:
    // Copies the data, so the caller's buffer need not outlive the call.
    bool load(cmsEngineContext *ctx, Bytes data) { return block_.append(ctx, data); }

    bool read(cmsEngineContext *ctx, MutableBytes buffer) override
    {
        // Comparing with what is left avoids an overflowing sum. At position 100 of 128, 28 bytes
        // can be read; asking for 29 fails and moves nothing.
        if (buffer.size() > left()) {
            cmsReportError(ctx, cmsErrorCode::read, "Read from memory error. Got %d bytes, block should be of %d bytes",
                           left(), static_cast<uint32_t>(buffer.size()));
            return false;
        }
        copy_bytes(buffer.data(), advance(buffer.size()), buffer.size());
        return true;
    }

    bool write(cmsEngineContext *, Bytes data) override
    {
        // Writing only replaces loaded bytes; the block never grows.
        if (data.size() > left())
            return false;
        copy_bytes(advance(data.size()), data.data(), data.size());
        return true;
    }

    bool seek(cmsEngineContext *ctx, uint32_t offset) override
    {
        // An offset equal to the size is allowed and leaves nothing to read. Refusing larger ones
        // keeps the position within the block, without which the subtraction in `left` would wrap.
        if (offset > block_.size()) {
            cmsReportError(ctx, cmsErrorCode::seek, "Too few data; probably corrupted profile");
            return false;
        }
        position_ = offset;
        return true;
    }

    uint32_t tell(cmsEngineContext *) override { return position_; }
    uint32_t reported_size() const override { return static_cast<uint32_t>(block_.size()); }

    bool close(cmsEngineContext *ctx) override
    {
        block_.dispose(ctx);
        // Must go back to 0 along with the size, or `left` would wrap.
        position_ = 0;
        return true;
    }

private:
    uint32_t left() const { return reported_size() - position_; }

    /// Moves past some bytes and answers where they start.
    uint8_t *advance(size_t size)
    {
        // The exchange yields the old position: from 100, moving 28 answers the address of byte
        // 100 and leaves 128. Callers check `left` first.
        return block_.data() + std::exchange(position_, position_ + static_cast<uint32_t>(size));
    }

    Array<uint8_t> block_;
    uint32_t position_ = 0;
};

class FileIO final : public cmsProfileIO {
public:
    bool create(const char *path)
    {
        // Keeps at most 255 characters, and the zeroed array supplies the terminator. The file is
        // opened by the full path, whatever was cut here.
        std::string_view{path}.copy(name_.data(), name_.size() - 1);
        // This mode empties a file that already exists.
        file_ = std::fopen(path, "wb");
        return file_ != nullptr;
    }

    bool read(cmsEngineContext *ctx, MutableBytes buffer) override
    {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
        if (got != buffer.size())
            cmsReportError(ctx, cmsErrorCode::file, "Read error. Got %d bytes, block should be of %d bytes",
                           static_cast<uint32_t>(got), static_cast<uint32_t>(buffer.size()));
        return got == buffer.size();
    }

    bool write(cmsEngineContext *, Bytes data) override
    {
        // Empty data is answered early because fwrite returns 0 for a size of zero, which would
        // look like a failure.
        return data.empty() || std::fwrite(data.data(), data.size(), 1, file_) == 1;
    }

    bool seek(cmsEngineContext *ctx, uint32_t offset) override
    {
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0)
            return true;
        cmsReportError(ctx, cmsErrorCode::file, "Seek error; probably corrupted file");
        return false;
    }

    uint32_t tell(cmsEngineContext *ctx) override
    {
        const long position = std::ftell(file_);
        if (position < 0)
            cmsReportError(ctx, cmsErrorCode::file, "Tell error; probably corrupted file");
        // A plain cast would turn the -1 of a failed ftell into 4294967295.
        return saturate<uint32_t>(position);
    }

    const char *name() const override { return name_.data(); }
    // Clearing the pointer first makes a second close succeed without touching the file. fclose
    // flushes buffered data, so a false answer can mean that earlier writes were lost.
    bool close(cmsEngineContext *) override { return !file_ || std::fclose(std::exchange(file_, nullptr)) == 0; }

private:
    std::FILE *file_ = nullptr;
    std::array<char, 256> name_{};
};

} // namespace

Owner<cmsProfileIO> cmsOpenNullIO(cmsEngineContext *ctx)
{
    return make<NullIO>(ctx);
}

Owner<cmsProfileIO> cmsOpenMemoryIO(cmsEngineContext *ctx, const void *data, uint32_t size)
{
    if (!data) {
        cmsReportError(ctx, cmsErrorCode::read, "Couldn't read profile from NULL pointer");
        return {};
    }
    auto io = make<MemoryIO>(ctx);
    // An empty `io` skips the load and is returned as it is, without a message from here.
    if (io && !io->load(ctx, as_bytes(data, size))) {
        cmsReportError(ctx, cmsErrorCode::out_of_memory, "Out of memory for %ld bytes of profile",
                       static_cast<long>(size));
        return {};
    }
    // Converts to an owner of the base type, which takes over both record and context.
    return io;
}

Owner<cmsProfileIO> cmsOpenFileIOForWriting(cmsEngineContext *ctx, const char *path)
{
    auto io = make<FileIO>(ctx);
    if (io && !io->create(path)) {
        cmsReportError(ctx, cmsErrorCode::file, "Couldn't create '%s'", path);
        return {};
    }
    return io;
}

} // namespace kx::cms
