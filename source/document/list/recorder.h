// Appends commands to a display list.
#pragma once

#include "document/list/format.h"

#include <optional>

namespace kx::list {

struct Paint {
    kx_colorspace *colorspace;
    const float *color;
};

/// The arguments of one device call, all borrowed. Whatever the call does not have is left out.
struct Call {
    kx_list_header header;
    kx_rect rect{};
    const kx_matrix *ctm = nullptr;
    const kx_stroke_state *stroke = nullptr;
    std::optional<Paint> paint{};
    std::optional<float> alpha{};
    const kx_color_params *color_params = nullptr;
    const void *operand = nullptr; // What traits_of names for the command.
};

/// Follows the open clips, to narrow the bounds of each to what was drawn inside it. Playback can then skip a clip and
/// its contents with one test, and devices get a tight scissor.
class ClipStack {
public:
    /// Takes note of the command that was just written to `list` at `offset`.
    void note(kx_display_list &list, size_t offset, const Command &command);

private:
    static constexpr int max_depth = 96;

    struct Level {
        std::optional<size_t> rect_offset; // Where the clip's rect lies in the list; a mask has none to narrow.
        kx_rect drawn;
    };

    void push(std::optional<size_t> rect_offset);
    void pop(kx_display_list &list);
    void include(kx_rect rect);

    std::array<Level, max_depth> levels_{};
    int top_ = 0; // Also counts the levels that are too deep to be followed.
    int tiles_ = 0;
};

class Recorder {
public:
    explicit Recorder(kx_display_list *list) : list_{list} {}

    /// Appends one command, which takes its own references. If it throws, nothing has changed.
    void append(kx_context *ctx, const Call &call);

private:
    kx_display_list *list_;
    State state_; // What playback will hold after the last command.
    ClipStack clips_;
};

} // namespace kx::list
