// How a display list lies in memory, and the reader that the recorder, the player and the drop function share.
//
// A list is a run of 32-bit words. Each command is a header followed by its parts, in this order:
//
//     rect            if the command has bounds
//     colour space    a pointer, if the header says Space::other
//     colour, alpha, the three pairs of the matrix, the stroke state
//                     each only if the header says that it differs from what earlier commands left
//     operand         a packed path, a pointer, a tile or a name, depending on the command
//
// Every pointer holds a reference. The format never leaves memory, so it is free to change.
#pragma once

#include "kelvo/display_list.h"
#include "kelvo/store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct kx_display_list {
    kx_storable storable;
    uint32_t *list;
    kx_rect media_box;
    size_t max; // In words, like len.
    size_t len;
};

namespace kx::list {

using Word = uint32_t;

constexpr size_t words_for(size_t bytes)
{
    return (bytes + sizeof(Word) - 1) / sizeof(Word);
}

/// One for each device slot that draws.
enum kx_list_command : unsigned {
    KX_CMD_FILL_PATH,
    KX_CMD_STROKE_PATH,
    KX_CMD_CLIP_PATH,
    KX_CMD_CLIP_STROKE_PATH,
    KX_CMD_FILL_TEXT,
    KX_CMD_STROKE_TEXT,
    KX_CMD_CLIP_TEXT,
    KX_CMD_CLIP_STROKE_TEXT,
    KX_CMD_IGNORE_TEXT,
    KX_CMD_FILL_SHADE,
    KX_CMD_FILL_IMAGE,
    KX_CMD_FILL_IMAGE_MASK,
    KX_CMD_CLIP_IMAGE_MASK,
    KX_CMD_POP_CLIP,
    KX_CMD_BEGIN_MASK,
    KX_CMD_END_MASK,
    KX_CMD_BEGIN_GROUP,
    KX_CMD_END_GROUP,
    KX_CMD_BEGIN_TILE,
    KX_CMD_END_TILE,
    KX_CMD_RENDER_FLAGS,
    KX_CMD_SET_DEFAULT_COLORSPACES,
    KX_CMD_BEGIN_LAYER,
    KX_CMD_END_LAYER
};

/// What a command does to the nesting of the list.
enum class Role : uint8_t { paint, clip, begin_scope, end_mask, end_scope, tile, setting };

enum class Operand : uint8_t { none, path, text, shade, image, colorspace, defaults, tile, name };

struct CommandTraits {
    Role role;
    Operand operand;
    bool has_rect;
};

constexpr CommandTraits traits_of(kx_list_command command)
{
    switch (command) {
    case KX_CMD_FILL_PATH:
    case KX_CMD_STROKE_PATH:
        return {Role::paint, Operand::path, true};
    case KX_CMD_CLIP_PATH:
    case KX_CMD_CLIP_STROKE_PATH:
        return {Role::clip, Operand::path, true};
    case KX_CMD_FILL_TEXT:
    case KX_CMD_STROKE_TEXT:
    case KX_CMD_IGNORE_TEXT:
        return {Role::paint, Operand::text, true};
    case KX_CMD_CLIP_TEXT:
    case KX_CMD_CLIP_STROKE_TEXT:
        return {Role::clip, Operand::text, true};
    case KX_CMD_FILL_SHADE:
        return {Role::paint, Operand::shade, true};
    case KX_CMD_FILL_IMAGE:
    case KX_CMD_FILL_IMAGE_MASK:
        return {Role::paint, Operand::image, true};
    case KX_CMD_CLIP_IMAGE_MASK:
        return {Role::clip, Operand::image, true};
    case KX_CMD_BEGIN_MASK:
        return {Role::begin_scope, Operand::none, true};
    case KX_CMD_BEGIN_GROUP:
        return {Role::begin_scope, Operand::colorspace, true};
    case KX_CMD_END_MASK:
        return {Role::end_mask, Operand::none, false};
    case KX_CMD_POP_CLIP:
    case KX_CMD_END_GROUP:
        return {Role::end_scope, Operand::none, false};
    case KX_CMD_BEGIN_TILE:
        return {Role::tile, Operand::tile, true};
    case KX_CMD_END_TILE:
        return {Role::tile, Operand::none, false};
    case KX_CMD_SET_DEFAULT_COLORSPACES:
        return {Role::setting, Operand::defaults, false};
    case KX_CMD_BEGIN_LAYER:
        return {Role::setting, Operand::name, false};
    default:
        return {Role::setting, Operand::none, false};
    }
}

/// The device spaces go by a code, which takes neither room nor a reference.
enum class Space : unsigned { unchanged, gray, rgb, cmyk, other };

struct kx_list_header {
    kx_list_command command : 5 = KX_CMD_FILL_PATH;

    // The parts that follow.
    Space space : 3 = Space::unchanged;
    unsigned color : 1 = 0;
    unsigned alpha : 1 = 0;
    unsigned matrix_ad : 1 = 0;
    unsigned matrix_bc : 1 = 0;
    unsigned matrix_ef : 1 = 0;
    unsigned stroke : 1 = 0;

    // The arguments that are small enough to live here.
    unsigned even_odd : 1 = 0;
    unsigned luminosity : 1 = 0;
    unsigned no_backdrop : 1 = 0;
    unsigned isolated : 1 = 0;
    unsigned knockout : 1 = 0;
    unsigned blendmode : 4 = 0;
    unsigned gridfit_as_tiled : 1 = 0;
    unsigned intent : 2 = 0;
    unsigned black_point : 1 = 0;
    unsigned overprint : 1 = 0;
    unsigned overprint_mode : 1 = 0;
};
static_assert(sizeof(kx_list_header) == sizeof(Word));

struct Tile {
    kx_rect view;
    float xstep, ystep;
    int id;
};

/// What commands inherit from those before them. The pointers are borrowed from the list.
struct State {
    kx_colorspace *colorspace = nullptr;
    int components = 0;
    std::array<float, KX_MAX_COLORS> color{};
    float alpha = 1;
    kx_matrix ctm{1, 0, 0, 1, 0, 0};
    const kx_stroke_state *stroke = nullptr;
};

/// Reads a value that may be aligned to a word only.
template <class T>
T load(const Word *words)
{
    T value;
    std::memcpy(static_cast<void *>(&value), words, sizeof value);
    return value;
}

/// What a command does not inherit.
struct Command {
    kx_list_header header;
    CommandTraits traits;
    kx_rect rect;
    const Word *operand;

    const kx_path *path() const { return reinterpret_cast<const kx_path *>(operand); }
    const char *name() const { return reinterpret_cast<const char *>(operand); }
    Tile tile() const { return load<Tile>(operand); }

    template <class Object>
    Object *object() const
    {
        return load<Object *>(operand);
    }
};

/// Whether the command fills a shape that has a length but no area. Its rect is empty, yet rasterisers show it.
inline bool is_hairline(const Command &command)
{
    const kx_rect &rect = command.rect;
    return command.header.command == KX_CMD_FILL_PATH && (rect.x0 == rect.x1) != (rect.y0 == rect.y1);
}

/// Decodes the command at `cursor`, brings `state` up to date with it, and moves the cursor to the next one.
Command read_command(kx_context *ctx, const Word *&cursor, State &state);

} // namespace kx::list
