// Plays a display list on a device.

#include "document/list/format.h"
#include "document/progress.h"
#include "runtime/error.h"

namespace kx::list {
namespace {

// Replays a display list on a device, one command at a time. `play` decodes a command, leaves it
// out if it lies in a tile that the device has cached or outside the area, and otherwise calls the
// device with the recorded matrix joined to that of the playback. Counters for culled scopes and
// open tiles keep begin and end calls paired. `kx_run_display_list` starts `play` again after most
// errors, and the player keeps its position and state for that.
kx_color_params color_params_of(kx_list_header header)
{
    kx_color_params params{};
    params.ri = header.intent;
    params.bp = header.black_point;
    params.op = header.overprint;
    params.opm = header.overprint_mode;
    return params;
}

// Edges count as touching, which lets shapes without area through: a line from (10, 5) to (50, 5)
// touches an area from (0, 0) to (100, 100).
bool touches(kx_rect a, kx_rect b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

class Player {
public:
    // An infinite area turns culling off for the whole playback.
    Player(kx_context *ctx, const kx_display_list &list, kx_device *dev, kx_matrix ctm, kx_rect area,
           kx_progress &progress)
        : ctx_{ctx}, dev_{dev}, ctm_{ctm}, area_{area}, culls_{!kx_is_infinite_rect(area)}, progress_{progress},
          begin_{list.list}, end_{list.list + list.len}, cursor_{begin_}
    {
    }

    /// Plays up to the end or an abort. After a throw, another call goes on with the next command.
    void play()
    {
        while (cursor_ != end_ && !kx::abort_requested(progress_)) {
            kx::stop_if_aborted(ctx_); // A playback without a record of its own, as a glyph's, stops with its run.
            kx::set_count(progress_.progress, offset());
            // Moves the cursor and updates the state before the device is called, so a command
            // that throws is not repeated by the next call.
            const Command command = read_command(ctx_, cursor_, state_);
            // Both tests also count, so each command must pass through them once and in this
            // order. Inside a cached tile `is_culled` is not asked, and the scopes there leave
            // `clipped_` alone.
            if (!is_in_cached_tile(command) && !is_culled(command))
                call_device(command);
        }
    }

    // Counted in words, not commands, to match the length of the list that serves as the maximum.
    int offset() const { return static_cast<int>(cursor_ - begin_); }

private:
    bool is_in_cached_tile(const Command &command);
    bool is_culled(const Command &command);
    bool is_outside(const Command &command) const;
    void call_device(const Command &command);
    void paint(const Command &command);
    void open_scope(const Command &command);
    void begin_tile(const Command &command);

    kx_matrix device_matrix() const { return kx_concat(state_.ctm, ctm_); }

    kx_context *ctx_;
    kx_device *dev_;
    kx_matrix ctm_;
    kx_rect area_;
    bool culls_;
    kx_progress &progress_;
    const Word *begin_, *end_, *cursor_;
    State state_;
    int clipped_ = 0;   // The open scopes that were culled.
    int tiled_ = 0;     // The open tiles that the device was told of.
    int tile_skip_ = 0; // The open tiles from the one that the device has cached inwards.
};

// Starts at 1 when the device has the tile. A nested tile takes it to 2 and back to 1, and the
// matching end takes it to 0. That end is therefore not skipped, and the device, which was told of
// the start, gets it.
bool Player::is_in_cached_tile(const Command &command)
{
    if (tile_skip_ > 0 && command.traits.role == Role::tile)
        tile_skip_ += command.header.command == KX_CMD_BEGIN_TILE ? 1 : -1;
    return tile_skip_ > 0;
}

/// A scope is judged once, at its start, so that the device always gets both of its ends or neither.
bool Player::is_culled(const Command &command)
{
    switch (command.traits.role) {
    case Role::paint:
        return clipped_ > 0 || is_outside(command);
    case Role::clip:
    case Role::begin_scope:
        // Scopes inside a culled one are counted too, so that each end finds its own start. Two
        // nested clips, the outer one outside, count 1 and 2; their two pops count back to 0 and
        // are both left out.
        if (clipped_ > 0 || is_outside(command))
            ++clipped_;
        return clipped_ > 0;
    case Role::end_scope:
        if (clipped_ == 0)
            return false;
        --clipped_;
        return true;
    // The end of a mask lands here and leaves the count as it is, since the scope goes on until
    // its pop. Tiles and settings are not judged by a position of their own.
    default:
        return clipped_ > 0;
    }
}

bool Player::is_outside(const Command &command) const
{
    // Inside a tile the contents may be repeated at other places, so the position of the recorded
    // copy does not tell whether they show.
    if (!culls_ || tiled_ > 0)
        return false;
    const kx_rect bounds = kx_transform_rect(command.rect, ctm_);
    if (is_hairline(command))
        return !touches(bounds, area_);
    return kx_is_empty_rect(kx_intersect_rect(bounds, area_));
}

void Player::call_device(const Command &command)
{
    switch (command.header.command) {
    case KX_CMD_POP_CLIP:
        return kx_pop_clip(ctx_, dev_);
    case KX_CMD_END_MASK:
        return kx_end_mask(ctx_, dev_);
    case KX_CMD_END_GROUP:
        return kx_end_group(ctx_, dev_);
    case KX_CMD_BEGIN_TILE:
        return begin_tile(command);
    case KX_CMD_END_TILE:
        // Lowered before the call, so the count stays right even if the device throws.
        --tiled_;
        return kx_end_tile(ctx_, dev_);
    case KX_CMD_RENDER_FLAGS:
        if (command.header.gridfit_as_tiled)
            return kx_render_flags(ctx_, dev_, KX_DEVFLAG_GRIDFIT_AS_TILED, 0);
        return kx_render_flags(ctx_, dev_, 0, KX_DEVFLAG_GRIDFIT_AS_TILED);
    case KX_CMD_SET_DEFAULT_COLORSPACES:
        return kx_set_default_colorspaces(ctx_, dev_, command.object<kx_default_colorspaces>());
    case KX_CMD_BEGIN_LAYER:
        return kx_begin_layer(ctx_, dev_, command.name());
    case KX_CMD_END_LAYER:
        return kx_end_layer(ctx_, dev_);
    default:
        return command.traits.role == Role::paint ? paint(command) : open_scope(command);
    }
}

void Player::paint(const Command &command)
{
    const kx_matrix ctm = device_matrix();
    const kx_color_params params = color_params_of(command.header);
    kx_colorspace *space = state_.colorspace;
    const float *color = state_.color.data();
    const float alpha = state_.alpha;

    switch (command.header.command) {
    case KX_CMD_FILL_PATH:
        return kx_fill_path(ctx_, dev_, command.path(), command.header.even_odd, ctm, space, color, alpha, &params);
    case KX_CMD_STROKE_PATH:
        return kx_stroke_path(ctx_, dev_, command.path(), state_.stroke, ctm, space, color, alpha, &params);
    case KX_CMD_FILL_TEXT:
        return kx_fill_text(ctx_, dev_, command.object<kx_text>(), ctm, space, color, alpha, &params);
    case KX_CMD_STROKE_TEXT:
        return kx_stroke_text(ctx_, dev_, command.object<kx_text>(), state_.stroke, ctm, space, color, alpha, &params);
    case KX_CMD_IGNORE_TEXT:
        return kx_ignore_text(ctx_, dev_, command.object<kx_text>(), ctm);
    case KX_CMD_FILL_SHADE:
        return kx_fill_shade(ctx_, dev_, command.object<kx_shade>(), ctm, alpha, &params);
    case KX_CMD_FILL_IMAGE:
        return kx_fill_image(ctx_, dev_, command.object<kx_image>(), ctm, alpha, &params);
    case KX_CMD_FILL_IMAGE_MASK:
        return kx_fill_image_mask(ctx_, dev_, command.object<kx_image>(), ctm, space, color, alpha, &params);
    default:
        return;
    }
}

void Player::open_scope(const Command &command)
{
    const kx_list_header header = command.header;
    const kx_matrix ctm = device_matrix();
    // Serves as the scissor of the clips. It takes the playback matrix alone, because the recorded
    // rect already includes the matrix of its command.
    const kx_rect bounds = kx_transform_rect(command.rect, ctm_);
    const kx_color_params params = color_params_of(header);

    switch (header.command) {
    case KX_CMD_CLIP_PATH:
        return kx_clip_path(ctx_, dev_, command.path(), header.even_odd, ctm, bounds);
    case KX_CMD_CLIP_STROKE_PATH:
        return kx_clip_stroke_path(ctx_, dev_, command.path(), state_.stroke, ctm, bounds);
    case KX_CMD_CLIP_TEXT:
        return kx_clip_text(ctx_, dev_, command.object<kx_text>(), ctm, bounds);
    case KX_CMD_CLIP_STROKE_TEXT:
        return kx_clip_stroke_text(ctx_, dev_, command.object<kx_text>(), state_.stroke, ctm, bounds);
    case KX_CMD_CLIP_IMAGE_MASK:
        return kx_clip_image_mask(ctx_, dev_, command.object<kx_image>(), ctm, bounds);
    case KX_CMD_BEGIN_MASK:
        return kx_begin_mask(ctx_, dev_, bounds, header.luminosity, state_.colorspace,
                             header.no_backdrop ? nullptr : state_.color.data(), &params);
    case KX_CMD_BEGIN_GROUP:
        return kx_begin_group(ctx_, dev_, bounds, command.object<kx_colorspace>(), header.isolated, header.knockout,
                              header.blendmode, state_.alpha);
    default:
        return;
    }
}

void Player::begin_tile(const Command &command)
{
    const Tile tile = command.tile();
    // Raised before the call: if the device throws, playback goes on, and the end of the tile
    // still lowers the count.
    ++tiled_;
    // A nonzero result means that the device has the tile already, so everything up to its
    // matching end is skipped.
    if (kx_begin_tile_id(ctx_, dev_, command.rect, tile.view, tile.xstep, tile.ystep, device_matrix(), tile.id))
        tile_skip_ = 1;
}

} // namespace
} // namespace kx::list

void kx_run_display_list(kx_context *ctx, kx_display_list *list, kx_device *dev, kx_matrix ctm, kx_rect area,
                         kx_progress *progress)
{
    if (!list)
        return;
    // A playback without a record of its own, inside a run that has one, stops with a throw when that run is
    // aborted: what it draws may be kept, as a glyph's bitmap is, and must not be kept cut short.
    kx_progress unwatched{};
    const bool inside_run = !progress && ctx->run_progress;
    if (!progress)
        progress = &unwatched;
    kx::set_count(progress->progress_max, static_cast<int>(list->len));
    kx::set_count(progress->progress, 0);

    kx::list::Player player{ctx, *list, dev, ctm, area, *progress};
    // Playbacks set off while this one runs find a record in the context, even if it is only the
    // local `unwatched`. Inside a run the record of that run stays in place.
    const kx::ScopedValue watched{ctx->run_progress, inside_run ? ctx->run_progress : progress};
    // Each round plays on from where the last error left the player, and the loop ends once `play`
    // returns without one.
    for (int resumed_at = 0; const auto error = kx::attempt(ctx, [&] { player.play(); });
         resumed_at = player.offset()) {
        kx::add_to_count(progress->errors);
        if (error.code() == KX_ERROR_ABORT && inside_run)
            error.rethrow();
        if (error.code() == KX_ERROR_ABORT)
            break;
        // Running out of memory goes to the caller; other errors that get this far cost just the
        // command that failed, and a warning.
        error.rethrow_if(KX_ERROR_MEMORY);
        kx_warn(ctx, "Ignoring error during interpretation");
        if (player.offset() == resumed_at)
            break; // The try stack is full, so trying again would get no further.
    }
    // `play` reports the position before each command, so the last one is accounted for only here.
    kx::set_count(progress->progress, player.offset());
}
