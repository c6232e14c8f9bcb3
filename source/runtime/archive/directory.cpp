#include "kelvo/format.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"
#include "runtime/refs.h"

#include <array>

namespace {

struct DirectoryArchive : kx_archive {
    char *path;
};

/// Whether a relative name reaches above the folder that it starts in.
bool climbs_out(std::string_view name)
{
    for (int depth = 0; !name.empty();) {
        const std::string_view step = name.substr(0, name.find_first_of(kx::os::path_separators));
        name.remove_prefix(std::min(step.size() + 1, name.size()));
        if (step == ".." && --depth < 0)
            return true;
        if (step != ".." && step != "." && !step.empty())
            ++depth;
    }
    return false;
}

class EntryPath {
public:
    EntryPath(kx_archive *archive, const char *name) : name_{name}
    {
        const char *folder = static_cast<DirectoryArchive *>(archive)->path;
        valid_ = kx_snprintf(path_.data(), path_.size(), "%s/%s", folder, name) < path_.size() && !climbs_out(name);
    }

    bool exists(kx_context *ctx) const { return valid_ && kx_file_exists(ctx, path_.data()); }

    const char *get(kx_context *ctx) const
    {
        if (!valid_)
            kx_throw(ctx, KX_ERROR_GENERIC, "cannot find directory entry '%s'", name_);
        return path_.data();
    }

private:
    const char *name_;
    std::array<char, 2048> path_;
    bool valid_;
};

} // namespace

int kx_is_directory(kx_context *, const char *path)
{
    return kx::os::is_directory(path);
}

kx_archive *kx_open_directory(kx_context *ctx, const char *path)
{
    if (!kx_is_directory(ctx, path))
        kx_throw(ctx, KX_ERROR_GENERIC, "'%s' is not a directory", path);

    kx::Ref directory{ctx, kx::make<DirectoryArchive>(ctx)};
    directory->format = "dir";
    directory->drop_archive = [](kx_context *ctx, kx_archive *self) {
        kx_free(ctx, static_cast<DirectoryArchive *>(self)->path);
    };
    directory->has_entry = [](kx_context *ctx, kx_archive *self, const char *name) -> int {
        return EntryPath{self, name}.exists(ctx);
    };
    directory->read_entry = [](kx_context *ctx, kx_archive *self, const char *name) {
        return kx_read_file(ctx, EntryPath{self, name}.get(ctx));
    };
    directory->open_entry = [](kx_context *ctx, kx_archive *self, const char *name) {
        return kx_open_file(ctx, EntryPath{self, name}.get(ctx));
    };
    directory->path = kx_strdup(ctx, path);
    return directory.release();
}
