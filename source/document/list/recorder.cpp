/*
 * Encodes device calls as runs of words at the end of a display list, writing only what differs
 * from the state that playback will hold at that point. Recorder::append reserves room for the
 * worst case, writes the payload, fills in the header word, and only then moves the list's length
 * past the command. It then reads the command back, which brings its copy of the playback state up
 * to date, and hands the result to the ClipStack. That goes back to the rect of an earlier clip
 * and shrinks it once the matching pop arrives.
 */
#include "document/list/recorder.h"

#include "document/refs.h"
#include "graphics/path/path.h"
#include "runtime/memory.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace kx::list {
namespace {

constexpr size_t first_capacity = 256;
constexpr size_t max_capacity = std::min<size_t>(INT_MAX, SIZE_MAX / sizeof(Word)); // Progress is counted in an int.

/// The most that a command takes, apart from its operand.
constexpr size_t max_command_words = words_for(sizeof(kx_list_header) + sizeof(kx_rect) + sizeof(State));

void reserve(kx_context *ctx, kx_display_list &list, size_t words)
{
    if (words <= list.max - list.len)
        return;
    if (words > max_capacity - list.len)
        kx_throw(ctx, KX_ERROR_MEMORY, "display list is too long");
    // Doubling keeps repeated appends cheap. With len 250, max 256 and 20 words wanted, the
    // candidates are 270, 512 and 256, so the list grows to 512 words.
    const size_t capacity = std::min(std::max({list.len + words, list.max * 2, first_capacity}), max_capacity);
    list.list = static_cast<Word *>(kx_resize_array(ctx, list.list, capacity, sizeof(Word)));
    list.max = capacity;
}

void put_bytes(Word *&cursor, const void *bytes, size_t size)
{
    // memcpy is needed because a pointer may land on a word boundary that is too weak for its own
    // alignment.
    std::memcpy(cursor, bytes, size);
    cursor += words_for(size);
}

template <class... Values>
void put(Word *&cursor, const Values &...values)
{
    (put_bytes(cursor, &values, sizeof values), ...);
}

/// Compares bits, so that playback gives back exactly what was recorded.
bool same(float a, float b)
{
    // Under == a NaN would differ from itself and be written each time, while -0.0 would pass for
    // 0.0 and lose its sign.
    return std::bit_cast<Word>(a) == std::bit_cast<Word>(b);
}

Space code_of(kx_context *ctx, const kx_colorspace *colorspace)
{
    if (colorspace == kx_device_gray(ctx))
        return Space::gray;
    if (colorspace == kx_device_rgb(ctx))
        return Space::rgb;
    return colorspace == kx_device_cmyk(ctx) ? Space::cmyk : Space::other;
}

void put_paint(kx_context *ctx, Word *&cursor, kx_list_header &header, Paint paint, const State &state)
{
    if (paint.colorspace != state.colorspace)
        header.space = code_of(ctx, paint.colorspace);
    // Only the bare pointer is written here; append takes the reference once the operand can no
    // longer throw.
    if (header.space == Space::other)
        put(cursor, paint.colorspace);
    if (!paint.colorspace || !paint.color)
        return;

    const int components = kx_colorspace_n(ctx, paint.colorspace);
    header.color = !std::equal(paint.color, paint.color + components, state.color.begin(), same);
    if (header.color)
        put_bytes(cursor, paint.color, components * sizeof(float));
}

bool put_pair_if_changed(Word *&cursor, float first, float second, float old_first, float old_second)
{
    // A pair is written whole: going from e=10, f=20 to e=10, f=35 stores both floats, while the
    // other two pairs cost nothing if they stayed the same.
    const bool changed = !same(first, old_first) || !same(second, old_second);
    if (changed)
        put(cursor, first, second);
    return changed;
}

/// Writes the parts that differ from `state`, and announces them in the header.
void put_changes(kx_context *ctx, Word *&cursor, kx_list_header &header, const Call &call, const State &state)
{
    if (call.paint)
        put_paint(ctx, cursor, header, *call.paint, state);
    if (call.alpha) {
        const float alpha = std::clamp(*call.alpha, 0.0f, 1.0f);
        header.alpha = !same(alpha, state.alpha);
        if (header.alpha)
            put(cursor, alpha);
    }
    if (const kx_matrix *ctm = call.ctm) {
        header.matrix_ad = put_pair_if_changed(cursor, ctm->a, ctm->d, state.ctm.a, state.ctm.d);
        header.matrix_bc = put_pair_if_changed(cursor, ctm->b, ctm->c, state.ctm.b, state.ctm.c);
        header.matrix_ef = put_pair_if_changed(cursor, ctm->e, ctm->f, state.ctm.e, state.ctm.f);
    }
}

void set_color_params(kx_list_header &header, const kx_color_params &params)
{
    header.intent = params.ri & 3;
    header.black_point = params.bp != 0;
    header.overprint = params.op != 0;
    header.overprint_mode = params.opm != 0;
}

size_t max_operand_bytes(Operand kind, const void *operand)
{
    if (kind == Operand::path)
        return kx_packed_path_size(static_cast<const kx_path *>(operand));
    if (kind == Operand::name)
        return std::strlen(static_cast<const char *>(operand)) + 1;
    return std::max(sizeof(Tile), sizeof(void *));
}

void put_path(kx_context *ctx, Word *&cursor, const kx_path *path)
{
    // A path that comes from another list is packed already, and cannot be packed again as it is.
    const Ref unpacked{ctx, path->packing != PathPacking::unpacked ? kx_clone_path(ctx, path) : nullptr};
    if (unpacked)
        path = unpacked.get();
    cursor += words_for(kx_pack_path(ctx, reinterpret_cast<unsigned char *>(cursor), kx_packed_path_size(path), path));
}

/// Only a path can make this throw.
void put_operand(kx_context *ctx, Word *&cursor, Operand kind, const void *operand)
{
    void *object = const_cast<void *>(operand);
    switch (kind) {
    case Operand::none:
        return;
    case Operand::path:
        return put_path(ctx, cursor, static_cast<const kx_path *>(operand));
    case Operand::text:
        return put(cursor, kx_keep_text(ctx, static_cast<const kx_text *>(operand)));
    case Operand::shade:
        return put(cursor, kx_keep_shade(ctx, static_cast<kx_shade *>(object)));
    case Operand::image:
        return put(cursor, kx_keep_image(ctx, static_cast<kx_image *>(object)));
    case Operand::colorspace:
        return put(cursor, kx_keep_colorspace(ctx, static_cast<kx_colorspace *>(object)));
    case Operand::defaults:
        return put(cursor, kx_keep_default_colorspaces(ctx, static_cast<kx_default_colorspaces *>(object)));
    case Operand::tile:
        return put_bytes(cursor, operand, sizeof(Tile));
    case Operand::name:
        return put_bytes(cursor, operand, max_operand_bytes(kind, operand));
    }
}

} // namespace

void Recorder::append(kx_context *ctx, const Call &call)
{
    const CommandTraits traits = traits_of(call.header.command);
    // This may move the array, so pointers into it are taken only afterwards. The put functions do
    // no bounds checks and rely on this bound.
    reserve(ctx, *list_, max_command_words + words_for(max_operand_bytes(traits.operand, call.operand)));

    kx_list_header header = call.header;
    set_color_params(header, call.color_params ? *call.color_params : *kx_default_color_params(ctx));
    header.stroke = call.stroke && call.stroke != state_.stroke;
    // The reference is held here so that it is dropped if put_operand throws; release later passes
    // it to the list.
    Ref stroke{ctx, header.stroke ? kx_keep_stroke_state(ctx, call.stroke) : nullptr};

    const size_t offset = list_->len;
    Word *start = list_->list + offset;
    // The first word is left for the header, whose flags are known only once the changes are
    // written.
    Word *cursor = start + 1;
    // The rect comes straight after the header, where ClipStack::note expects it at offset + 1.
    if (traits.has_rect)
        put(cursor, call.rect);
    put_changes(ctx, cursor, header, call, state_);
    if (header.stroke)
        put(cursor, stroke.get());
    put_operand(ctx, cursor, traits.operand, call.operand);

    // Nothing can fail from here on.
    *start = std::bit_cast<Word>(header);
    static_cast<void>(stroke.release());
    if (header.space == Space::other)
        kx_keep_colorspace(ctx, call.paint->colorspace);
    // Until this line the words lie beyond the list's length, so a throw leaves them as unused
    // space.
    list_->len = cursor - list_->list;

    const Word *written = start;
    clips_.note(*list_, offset, read_command(ctx, written, state_));
}

void ClipStack::note(kx_display_list &list, size_t offset, const Command &command)
{
    if (command.traits.role == Role::clip) {
        push(offset + 1);
    } else if (command.header.command == KX_CMD_END_MASK) {
        push(std::nullopt);
    } else if (command.header.command == KX_CMD_POP_CLIP) {
        pop(list);
    } else if (command.header.command == KX_CMD_BEGIN_TILE) {
        // A cell is drawn in its own space, which says nothing about where its copies land.
        include(kx_infinite_rect);
        // Counted after the include, which does nothing while a tile is open.
        ++tiles_;
    } else if (command.header.command == KX_CMD_END_TILE) {
        --tiles_;
    } else if (command.traits.has_rect) {
        include(is_hairline(command) ? kx_infinite_rect : command.rect);
    }
}

void ClipStack::push(std::optional<size_t> rect_offset)
{
    if (top_ < max_depth)
        levels_[top_] = {rect_offset, kx_empty_rect};
    ++top_;
}

void ClipStack::pop(kx_display_list &list)
{
    if (top_ == 0)
        return;
    // top_ is now the index of the popped level. Popping the 97th clip gives 96, which was not
    // stored, so the 96th is marked as infinite and will keep its own rect. Inside a tile include
    // does nothing, and the popped clip keeps its rect too.
    if (--top_ >= max_depth || tiles_ > 0)
        return include(kx_infinite_rect);

    kx_rect drawn = levels_[top_].drawn;
    if (const auto offset = levels_[top_].rect_offset) {
        // An offset is kept because the array may have moved since the clip was written. A clip of
        // 0 0 100 100 around drawing in 10 10 40 30 becomes 10 10 40 30, and one with nothing
        // drawn inside becomes empty.
        Word *stored = list.list + *offset;
        drawn = kx_intersect_rect(load<kx_rect>(stored), drawn);
        put(stored, drawn);
    }
    include(drawn);
}

void ClipStack::include(kx_rect rect)
{
    if (top_ > 0 && top_ <= max_depth && tiles_ == 0)
        levels_[top_ - 1].drawn = kx_union_rect(levels_[top_ - 1].drawn, rect);
}

} // namespace kx::list
