// The draw device's stack of states. Every call draws into the top one; clips, masks, groups and tiles push a state
// that redirects drawing into pixmaps of its own, and their closing calls merge those into the state below.
#pragma once

#include "kelvo/blend.h"
#include "render/paint/composite.h"
#include "render/refs.h"
#include "runtime/vector.h"

#include <optional>
#include <span>

struct kx_tile_record;

namespace kx {

/// What pushed a state, and so which call may pop it.
enum class StateKind { page, spots, clip, mask, group, knockout, tile };

/// How the cell of a pattern is repeated.
struct Tiling {
    int id;
    kx_matrix ctm; ///< From pattern space to pixels.
    float xstep, ystep;
    kx_irect area;          ///< What is to be covered, in pattern space.
    kx_irect cell;          ///< The pixels of the cell at the pattern's origin.
    kx_tile_record *cached; ///< Owned; null when the cell is being drawn.
};

/// The part of a layer that has been cleared, as one run of columns in each row. A layer that only some of a page's
/// marks fall on is cleared, and later composited, only where they fall: each call clears the pixels that it is
/// about to read or draw on, and what lies outside the runs is never looked at. Blank paper under a page group is
/// cleared the same way, to its own colour.
class ClearedRows {
public:
    /// Nothing of `layer` is cleared yet. It is cleared to bytes of `blank`: 0 for a transparent layer.
    void start(kx_context *ctx, const kx_pixmap &layer, uint8_t blank = 0);
    void release(kx_context *ctx);

    /// Whether it stands for a layer: otherwise all of the layer is valid.
    bool active() const { return !rows_.empty() && !whole_; }
    /// Whether it stands for a layer of which nothing has been cleared or claimed yet.
    bool untouched() const { return active() && !touched_; }
    uint8_t blank() const { return blank_; }

    /// Clears the part of `box` that is not cleared yet. Does nothing while it is not active.
    void cover(kx_pixmap &layer, kx_irect box);

    /// Clears all that is not cleared yet, and then no longer stands for the layer, until it is released.
    void make_whole(kx_pixmap &layer);

    /// Whether nothing of the row `row` lies in is cleared yet, in which case `row` counts as cleared from now on,
    /// for the caller to write whole.
    bool claim_untouched(const kx_pixmap &layer, kx_irect row);

    /// The cleared columns of each row of the layer, from its top down.
    std::span<const ColumnRun> runs() const { return rows_; }

private:
    Array<ColumnRun> rows_;
    uint8_t blank_ = 0;
    bool whole_ = false;
    bool touched_ = false; ///< Whether any run has been cleared or claimed.
};

} // namespace kx

/// Owns its mask, and each other pixmap that it does not share with the state below.
struct kx_draw_state {
    kx::StateKind kind;
    kx_irect scissor; ///< Lies within each of the pixmaps, and is never infinite.
    kx_pixmap *dest;
    kx_pixmap *mask;        ///< Of a clip that is more than a scissor.
    kx_pixmap *shape;       ///< Receives the coverage of all that is painted; may be null.
    kx_pixmap *group_alpha; ///< Receives its alpha, inside a group that is not isolated; may be null.
    int blendmode;          ///< A kx_blendmode, with KX_BLEND_ISOLATED and KX_BLEND_KNOCKOUT.
    float alpha;            ///< Of a group.
    /// A soft mask in a knockout group weighs opacity, not shape: each element fades by it towards the group's
    /// backdrop before it knocks out, into copies of what lies below, which the pop puts back.
    bool fades_elements;
    kx::Tiling tiling;
    /// Of `dest`, when this state owns that layer and clears it as it is drawn on.
    kx::ClearedRows cleared;
};

namespace kx {

/// A push may move the states, so no reference to one is held across it.
class StateStack {
public:
    /// Makes the bottom state, which borrows `dest`. With `paper`, `dest` counts as though every byte of it were that,
    /// and is cleared to it as it is drawn on; finish_paper clears the rest. Its samples, which nobody has seen yet,
    /// may then also be moved into a larger block where they own it (see give_cleared_layer).
    void start(kx_context *ctx, kx_pixmap &dest, kx_irect scissor, std::optional<uint8_t> paper = std::nullopt);

    /// Clears what is left of the paper, which from then on is an ordinary destination.
    void finish_paper(kx_context *ctx);

    /// The cleared rows of the paper when the top state is drawn straight onto it and nothing else has been yet.
    ClearedRows *paper_below_top()
    {
        return paper_ && states_.size() == 2 && states_[0].cleared.active() ? &states_[0].cleared : nullptr;
    }

    void release(kx_context *ctx);

    /// The number of states above the bottom one.
    int depth() const { return std::max(states_.count() - 1, 0); }
    kx_draw_state &top() { return states_.back(); }
    kx_draw_state &below() { return states_[states_.size() - 2]; }
    const kx_draw_state &below() const { return states_[states_.size() - 2]; }

    /// The group, pattern, page or element that a state belongs to: the state itself, or the nearest below its clips.
    /// The state is the top one, or that many below it.
    const kx_draw_state &owner(int below_top = 0) const;

    /// The nearest state that draws somewhere else than that owner, or else the bottom state.
    const kx_draw_state &backdrop(int below_top = 0) const;

    /// The clips between the top state and the owner of the one below it.
    std::span<const kx_draw_state> clips_under_top() const;

    /// Gives the new top state a transparent layer of its own over `box`, with the spots of `like`, which it clears
    /// only as it is drawn on. A group straight on blank paper that covers all of it, and will be laid on it as it
    /// is, gets its layer in the paper's own block (see layer_on_paper).
    void give_cleared_layer(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model,
                            bool laid_on_paper_whole);

    /// Whether `layer` lies in the paper's block, past the paper's first row. Laid on the paper row by row from the
    /// top, each row of paper ends before the row of the layer that it is made from begins; nothing else may write
    /// the paper while the layer is in use.
    bool layer_on_paper(const kx_pixmap &layer) const { return &layer == layer_on_paper_; }

    /// Copies the layer that lies in the paper's block into a block of its own.
    void move_layer_off_paper(kx_context *ctx);

    /// Whether any state clears its layer as it is drawn on.
    bool clears_layers() const { return cleared_layers_ > 0; }

    /// Makes `box` of the layers that a call may read or draw on ready, where they are cleared as they are drawn on:
    /// the top state's, and those below it down to the nearest that its content cannot see past (an isolated group,
    /// a pattern's cell, a soft mask).
    void prepare(kx_irect box)
    {
        if (clears_layers())
            prepare_layers(box, states_.size());
    }

    /// The same for the state below the top, which a closing call merges the top state into.
    void prepare_below(kx_irect box)
    {
        if (clears_layers())
            prepare_layers(box, states_.size() - 1);
    }

    /// Clears the rest of the top state's layer, which is then whole.
    void make_top_whole(kx_context *ctx);

    /// The new state begins by sharing the scissor, blend mode and destinations of the one below.
    kx_draw_state &push(kx_context *ctx, StateKind kind);

    /// Drops what the top state owns, and leaves it sharing the destinations of the one below.
    void drop_pixmaps(kx_context *ctx);
    void pop(kx_context *ctx);

private:
    size_t owner_index(int below_top) const;
    void prepare_layers(kx_irect box, size_t end);
    void stop_clearing(kx_context *ctx, kx_draw_state &state);
    unsigned char *room_on_paper(kx_context *ctx, kx_irect box, kx_colorspace *model);

    Array<kx_draw_state> states_;
    int cleared_layers_ = 0;
    bool paper_ = false;
    kx_pixmap *layer_on_paper_ = nullptr;
};

/// Pushes a state, and pops it at the end of the scope unless it has been completed.
class [[nodiscard]] NewState : Pinned {
public:
    NewState(kx_context *ctx, StateStack &stack, StateKind kind) : ctx_{ctx}, stack_{stack} { stack.push(ctx, kind); }
    ~NewState()
    {
        if (!kept_)
            stack_.pop(ctx_);
    }

    kx_draw_state *operator->() const { return &stack_.top(); }
    kx_draw_state &operator*() const { return stack_.top(); }
    void keep() { kept_ = true; }

private:
    kx_context *ctx_;
    StateStack &stack_;
    bool kept_ = false;
};

/// A one-component pixmap that covers nothing yet.
[[nodiscard]] kx_pixmap *new_blank_coverage(kx_context *ctx, kx_irect box);

/// A pixmap with the spots of `like`: transparent, or white when it has no alpha.
[[nodiscard]] kx_pixmap *new_blank_layer(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model,
                                         bool alpha);

/// A pixmap with the spots and the alpha of `like` that shows `backdrop`, which covers `box`.
[[nodiscard]] kx_pixmap *new_layer_showing(kx_context *ctx, const kx_pixmap &like, kx_irect box, kx_colorspace *model,
                                           const kx_pixmap &backdrop, const kx_default_colorspaces *defaults);

/// Gives a new state a blank shape and group alpha of its own, over its scissor, in place of those it shares.
void renew_coverages(kx_context *ctx, kx_draw_state &state);

} // namespace kx
