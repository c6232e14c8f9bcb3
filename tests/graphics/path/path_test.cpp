/*
 * Builds paths from short texts, walks them back into text and compares the two, which shows how
 * segments are folded, stored, packed and transformed. `draw` reads letters and numbers and makes
 * the matching calls on a path; `walked` does the reverse, so calls and expectations share one
 * notation. `packed` copies a path into a buffer of the fixture, so a second call makes the
 * earlier copy unusable. The last tests cover when stroke states are shared and when they are
 * copied.
 */
#include "graphics/boxes.h"
#include "graphics/path/path_text.h"
#include "graphics/refs.h"
#include "helpers/fixture.h"

#include <map>
#include <numeric>
#include <vector>

namespace kx::test {
namespace {

// Uses each letter that `draw` knows, arranged so that nothing can be folded: it must walk back
// unchanged.
constexpr char every_kind[] = "M 1 2 L 5 2 L 5 7 L 6 8 C 1 2 3 4 5 6 V 7 8 9 1 Y 2 3 4 5 Q 6 6 7 9 L 8 9 Z L 1 4 "
                              "R 2 3 8 9 L 4 3 M 3 3 L 3 3 Z M 9 9 L 7 9";

class PathTest : public ContextTest {
protected:
    /// Makes the calls of a text in the notation of `walked`.
    void draw(kx_path *path, const std::string &calls)
    {
        std::istringstream in{calls};
        // A number that cannot be read ends the list but also puts the stream in a failed state,
        // so it is cleared before the next letter is read.
        for (char letter; in >> letter; in.clear()) {
            std::vector<float> v;
            for (float value; in >> value;)
                v.push_back(value);
            const std::map<char, std::function<void()>> operations{
                {'M', [&] { kx_moveto(ctx, path, v[0], v[1]); }},
                {'L', [&] { kx_lineto(ctx, path, v[0], v[1]); }},
                {'C', [&] { kx_curveto(ctx, path, v[0], v[1], v[2], v[3], v[4], v[5]); }},
                {'V', [&] { kx_curvetov(ctx, path, v[0], v[1], v[2], v[3]); }},
                {'Y', [&] { kx_curvetoy(ctx, path, v[0], v[1], v[2], v[3]); }},
                {'Q', [&] { kx_quadto(ctx, path, v[0], v[1], v[2], v[3]); }},
                {'R', [&] { kx_rectto(ctx, path, v[0], v[1], v[2], v[3]); }},
                {'Z', [&] { kx_closepath(ctx, path); }}};
            operations.at(letter)();
        }
    }

    Ref<kx_path> path_of(const std::string &calls)
    {
        Ref path = own(kx_new_path(ctx));
        draw(path.get(), calls);
        return path;
    }

    /// Too long for the flat form.
    static std::string long_path()
    {
        std::string calls = every_kind;
        for (int i = 10; i < 140; ++i)
            calls += " L " + std::to_string(i) + " " + std::to_string(i);
        return calls;
    }

    /// At an address that is aligned to four bytes but not to eight.
    Ref<kx_path> packed(const kx_path *path)
    {
        const size_t size = kx_packed_path_size(path);
        container_.resize(4 + size);
        EXPECT_EQ(kx_pack_path(ctx, nullptr, size, path), size);
        EXPECT_EQ(kx_pack_path(ctx, &container_[4], size, path), size);
        // The path lives inside `container_`, which outlasts the references in a test's body;
        // resizing it for another path may move the bytes.
        return own(reinterpret_cast<kx_path *>(&container_[4]));
    }

private:
    std::vector<unsigned char> container_;
};

TEST_F(PathTest, FoldsSegmentsIntoTheSimplestThatDrawTheSame)
{
    // A control point at the curve's start gives V, one at its finish Y, and with neither free the
    // curve becomes a line, as in M 1 1 C 1 1 1 1 3 4. A move gives way to a following move or
    // rectangle, unless it was closed, and one line of no length is kept where several are drawn.
    const std::pair<const char *, const char *> cases[] = {
        {every_kind, every_kind},
        {"M 1 1 M 2 2", "M 2 2"},
        {"M 1 1 Z M 2 2", "M 1 1 Z M 2 2"},
        {"M 0 0 L 0 0 L 0 0", "M 0 0 L 0 0"},
        {"M 1 1 C 1 1 1 1 1 1 C 1 1 1 1 1 1 V 1 1 1 1 Y 1 1 1 1 Q 1 1 1 1", "M 1 1 L 1 1"},
        {"M 1 1 C 1 1 2 2 3 4", "M 1 1 V 2 2 3 4"},
        {"M 1 1 C 2 2 3 4 3 4", "M 1 1 Y 2 2 3 4"},
        {"M 1 1 C 1 1 1 1 3 4 C 3 4 5 6 5 6 C 7 8 7 8 7 8", "M 1 1 L 3 4 L 5 6 L 7 8"},
        {"M 1 1 Q 1 1 2 3 Q 4 5 4 5 V 4 5 6 7", "M 1 1 L 2 3 L 4 5 L 6 7"},
        {"M 0 0 L 1 1 Z Z R 0 0 5 5 Z", "M 0 0 L 1 1 Z R 0 0 5 5"},
        {"M 10 10 R 0 1 50 50 L 100 1", "R 0 1 50 50 L 100 1"},
    };
    for (const auto &[calls, expected] : cases)
        EXPECT_EQ(walked(ctx, path_of(calls).get()), expected) << calls;
}

TEST_F(PathTest, StoresOneCoordinateForALineAlongAnAxis)
{
    // Four bytes of header, then two coordinates for the move and one for each line, 4 bytes
    // apiece, then a byte for each of 3 commands: 23 in all.
    EXPECT_EQ(kx_packed_path_size(path_of("M 0 0 L 5 0 L 5 7").get()), 4u + 4 * 4 + 3);
}

TEST_F(PathTest, SpellsOutSegmentsForAWalkerWithoutTheirSlots)
{
    // A quadratic becomes a cubic whose control points lie two thirds of the way to its own: 3 +
    // (6 - 3) * 2 / 3 = 5 and 9 - (9 - 6) * 2 / 3 = 7. V repeats the current point and Y the end
    // point.
    EXPECT_EQ(walked(ctx, path_of("M 3 0 Q 6 3 9 0 V 1 2 3 4 Y 5 6 7 8 R 1 2 3 4").get(), true),
              "M 3 0 C 5 2 7 2 9 0 C 9 0 1 2 3 4 C 5 6 7 8 7 8 M 1 2 L 3 2 L 3 4 L 1 4 Z");
}

TEST_F(PathTest, SkipsSegmentsWithoutACurrentPoint)
{
    const std::string messages = messages_of(
        [&] { EXPECT_EQ(walked(ctx, path_of("L 1 1 C 1 2 3 4 5 6 Q 1 2 3 4 V 1 2 3 4 Z Y 1 2 3 4").get()), ""); });
    for (const std::string operation : {"lineto", "curveto", "quadto", "closepath"})
        EXPECT_THAT(messages, HasSubstr(operation + " with no current point"));
}

TEST_F(PathTest, RefusesEveryChangeWhileShared)
{
    const Ref path = path_of("M 1 1");
    std::vector<Ref<kx_path>> holders;
    for (int i = 0; i < 300; ++i)
        holders.push_back(share(ctx, path.get()));
    for (const char *call : {"M 2 2", "Z", "R 0 0 1 1", "L 2 2"})
        EXPECT_EQ(error_of([&] { draw(path.get(), call); }), "cannot modify shared paths") << call;
    EXPECT_EQ(error_of([&] { kx_transform_path(ctx, path.get(), kx_scale(2, 2)); }), "cannot modify shared paths");

    holders.clear();
    // With one reference left the path can change again, and the refused calls have left nothing
    // in it.
    draw(path.get(), "L 2 2");
    EXPECT_EQ(walked(ctx, path.get()), "M 1 1 L 2 2");
}

TEST_F(PathTest, PackedCopiesWalkAlikeAndCloneToPathsThatCanGoOn)
{
    for (const std::string &calls : {std::string{every_kind}, long_path()}) {
        // The source path is gone after this statement, so the copy must stand on its own.
        const Ref copy = packed(path_of(calls).get());
        EXPECT_EQ(walked(ctx, share(ctx, copy.get()).get()), calls);

        const Ref clone = own(kx_clone_path(ctx, copy.get()));
        // Closing and going on needs the current point and the start of the subpath, which the
        // clone must have got from the copy.
        draw(clone.get(), "L 7 0 Z L 0 9");
        EXPECT_EQ(walked(ctx, clone.get()), calls + " L 7 0 Z L 0 9");
    }
}

TEST_F(PathTest, PackedCopiesCannotChange)
{
    const Ref copy = packed(path_of(every_kind).get());
    EXPECT_EQ(error_of([&] { kx_moveto(ctx, copy.get(), 0, 0); }), "Cannot modify a packed path");
    EXPECT_EQ(error_of([&] { kx_trim_path(ctx, copy.get()); }), "Can't trim a packed path");
    EXPECT_EQ(error_of([&] { kx_transform_path(ctx, copy.get(), kx_identity); }), "Cannot transform a packed path");
    EXPECT_EQ(error_of([&] { kx_pack_path(ctx, nullptr, 1000, copy.get()); }), "Can't repack a packed path");
}

TEST_F(PathTest, PacksOpenWhenTheFlatFormHasNoRoom)
{
    const Ref path = path_of(every_kind);
    // The open form has one size whatever the path's length, so a long path gives the figure for
    // `every_kind` too.
    const size_t open_size = kx_packed_path_size(path_of(long_path()).get());
    EXPECT_EQ(kx_pack_path(ctx, nullptr, open_size + 8, path.get()), open_size);
    EXPECT_EQ(error_of([&] { kx_pack_path(ctx, nullptr, open_size - 1, path.get()); }),
              "Can't pack a path that small!");
}

TEST_F(PathTest, TransformsLikeItsPoints)
{
    const std::string calls = "M 1 2 L 5 2 L 5 7 Z L 1 4 Q 2 2 3 5 R 2 3 8 9 L 4 3";
    // The first matrix scales, the second swaps the axes and the third turns by 45 degrees. Under
    // the first two a rectangle stays one; under the third it is no longer aligned and becomes
    // four sides. There L 5 2, stored as one coordinate, needs both: 5 - 2 = 3 and 5 + 2 = 7.
    const std::pair<kx_matrix, const char *> cases[] = {
        {{2, 0, 0, 3, 1, 0}, "M 3 6 L 11 6 L 11 21 Z L 3 12 Q 5 6 7 15 R 5 9 17 27 L 9 9"},
        {{0, 1, 2, 0, 0, 1}, "M 4 2 L 4 6 L 14 6 Z L 8 2 Q 4 3 10 4 R 6 3 18 9 L 6 5"},
        {{1, 1, -1, 1, 0, 0}, "M -1 3 L 3 7 L -2 12 Z L -3 5 Q 0 4 -2 8 M -1 5 L 5 11 L -1 17 L -7 11 Z L 1 7"},
    };
    for (const auto &[matrix, expected] : cases) {
        const Ref path = path_of(calls);
        kx_transform_path(ctx, path.get(), matrix);
        // Had the current point stayed at 4 3, the first line would have no length and be folded
        // away.
        draw(path.get(), "L 4 3 Z L 2 3"); // Where the path ended and its subpath began before.
        EXPECT_EQ(walked(ctx, path.get()), std::string{expected} + " L 4 3 Z L 2 3");
    }
}

TEST_F(PathTest, BoundsSegmentsButNotStrayMoves)
{
    const auto bounds = [&](const char *calls, const kx_stroke_state *stroke = nullptr, kx_matrix ctm = kx_identity) {
        return edges(kx_bound_path(ctx, path_of(calls).get(), stroke, ctm));
    };
    EXPECT_THAT(bounds("M 5 5", &kx_default_stroke_state), is_near({0, 0, 0, 0}));
    // The box takes in control points, hence the -1 and 9, but neither the closed move at the
    // front nor the one at the end.
    EXPECT_THAT(bounds("M 90 90 Z M 1 2 C 3 9 4 -1 5 2 M 70 70"), is_near({1, -1, 5, 9}));
    EXPECT_THAT(bounds("M 1 2 L 5 2", &kx_default_stroke_state), is_near({-9, -8, 15, 12}));

    kx_stroke_state hairline = kx_default_stroke_state;
    hairline.line_join = KX_LINEJOIN_ROUND;
    hairline.line_width = 0;
    // A width of zero counts as 1, times the larger scale of 3, so x runs from 3 - 3 to 6 + 3; a
    // round join brings no miter factor.
    EXPECT_THAT(bounds("R 1 1 2 2", &hairline, kx_scale(3, 1)), is_near({0, -2, 9, 5}));
}

TEST_F(PathTest, SurvivesRunningOutOfMemory)
{
    fail_each_allocation([&] {
        const Ref path = path_of(long_path());
        kx_transform_path(ctx, path.get(), kx_rotate(30));
        const Ref clone = own(kx_clone_path(ctx, packed(share(ctx, path.get()).get()).get()));
    });
}

using StrokeStateTest = ContextTest;

TEST_F(StrokeStateTest, KeepingAStaticStateCopiesIt)
{
    const Ref copy = own(kx_keep_stroke_state(ctx, &kx_default_stroke_state));
    EXPECT_NE(copy.get(), &kx_default_stroke_state);
    EXPECT_EQ(copy->miter_limit, 10);
    EXPECT_EQ(share(ctx, copy.get()).get(), copy.get());
    kx_drop_stroke_state(ctx, &kx_default_stroke_state);
}

TEST_F(StrokeStateTest, UnsharingCopiesOnlyWhenSharedOrTooSmall)
{
    // Unsharing takes over the reference passed in, so `small` needs no owner and must not be used
    // once the larger state replaces it.
    kx_stroke_state *small = kx_new_stroke_state(ctx);
    small->line_width = 7;
    EXPECT_EQ(kx_unshare_stroke_state_with_dash_len(ctx, small, 20), small);

    const Ref large = own(kx_unshare_stroke_state_with_dash_len(ctx, small, 40));
    float *dashes = large->dash_list;
    std::iota(dashes, dashes + 40, 1.0f);
    large->dash_len = 40;

    const Ref whole = own(kx_unshare_stroke_state(ctx, kx_keep_stroke_state(ctx, large.get())));
    EXPECT_NE(whole.get(), large.get());
    EXPECT_EQ(whole->line_width, 7);
    EXPECT_TRUE(std::equal(dashes, dashes + 40, whole->dash_list));

    // Asking for 2 still leaves room for KX_STROKE_STATE_DASHES, so the 40 dashes are cut to that
    // number.
    const Ref cut = own(kx_unshare_stroke_state_with_dash_len(ctx, kx_keep_stroke_state(ctx, large.get()), 2));
    EXPECT_EQ(cut->dash_len, KX_STROKE_STATE_DASHES);
}

} // namespace
} // namespace kx::test
