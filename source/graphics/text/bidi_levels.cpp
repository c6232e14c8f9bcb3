#include "graphics/text/bidi_levels.h"

#include <algorithm>
#include <array>

namespace kx::bidi {
namespace {

constexpr int max_level = 125;

using Paragraph = std::span<Character>;

/// The open embeddings and overrides (rules X1 to X8).
class EmbeddingStack {
public:
    struct Embedding {
        uint8_t level;
        Class forced; ///< The class that an override gives to every character; ON for none.
    };

    explicit EmbeddingStack(int base_level) { open_[0] = {{static_cast<uint8_t>(base_level), ON}}; }

    Embedding innermost() const { return open_[depth_].embedding; }

    void push(Class code)
    {
        const Class direction = code == RLE || code == RLO ? R : L;
        const int next = innermost().level + 1;
        const int level = direction_of(next) == direction ? next : next + 1;
        if (level > max_level)
            ++open_[depth_].overflows;
        else
            open_[++depth_] = {{static_cast<uint8_t>(level), code == RLO || code == LRO ? direction : ON}};
    }

    void pop()
    {
        if (open_[depth_].overflows > 0)
            --open_[depth_].overflows;
        else if (depth_ > 0)
            --depth_;
    }

private:
    struct Entry {
        Embedding embedding;
        size_t overflows; ///< Codes inside it that went too deep and still wait for their PDF.
    };

    std::array<Entry, max_level + 1> open_;
    int depth_ = 0;
};

void resolve_explicit_levels(Paragraph paragraph, int base_level)
{
    EmbeddingStack stack{base_level};
    for (Character &character : paragraph) {
        if (character.type >= RLO && character.type <= LRE)
            stack.push(character.type);
        const auto [level, forced] = stack.innermost();
        if (character.type == PDF)
            stack.pop();

        character.level = level;
        if (character.type >= BN)
            character.type = BN;
        else if (forced != ON)
            character.type = forced;
    }
}

/// What a state machine does on reading a class. A character whose class depends on what follows joins a pending run.
struct Transition {
    uint16_t action; ///< In hexadecimal digits: whether to join the run, the run's class, the character's class.
    uint8_t next_state;

    bool joins_run() const { return action & 0x100; }
    int run_class() const { return (action >> 4) & 0xF; }
    int own_class() const { return action & 0xF; }
};

/// The characters just before the current one whose class is not yet known.
class PendingRun {
public:
    void extend() { ++length_; }

    /// A character that the rules ignore must not break the run.
    void skip() { length_ += length_ != 0; }

    void resolve(Paragraph paragraph, size_t end, int type)
    {
        for (Character &character : paragraph.subspan(end - length_, length_))
            character.type = static_cast<Class>(type);
        length_ = 0;
    }

private:
    size_t length_ = 0;
};

constexpr int weak_no_change = 0xF;
constexpr int weak_after_r = 1;
constexpr int weak_after_l = 2;

/// Rules W1 to W7. The columns are ON, L, R, AN, EN, AL, NSM, CS, ES, ET.
// clang-format off
constexpr Transition weak_machine[][ET + 1] = {
    // 0: after AL
    {{0x0FF, 3},{0x0FF, 2},{0x0FF, 1},{0x0FF, 8},{0x0F3, 8},{0x0F2, 0},{0x0F2, 0},{0x0F0, 3},{0x0F0, 3},{0x0F0, 3}},
    // 1: after R
    {{0x0FF, 4},{0x0FF, 2},{0x0FF, 1},{0x0FF, 9},{0x0F4,10},{0x0F2, 0},{0x0F2, 1},{0x0F0, 4},{0x0F0, 4},{0x1FF, 6}},
    // 2: after L
    {{0x0FF, 5},{0x0FF, 2},{0x0FF, 1},{0x0FF,11},{0x0F1,12},{0x0F2, 0},{0x0F1, 2},{0x0F0, 5},{0x0F0, 5},{0x1FF, 7}},
    // 3: neutral after AL
    {{0x0FF, 3},{0x0FF, 2},{0x0FF, 1},{0x0FF, 8},{0x0F3, 8},{0x0F2, 0},{0x0F0, 3},{0x0F0, 3},{0x0F0, 3},{0x0F0, 3}},
    // 4: neutral after R
    {{0x0FF, 4},{0x0FF, 2},{0x0FF, 1},{0x0FF, 9},{0x0F4,10},{0x0F2, 0},{0x0F0, 4},{0x0F0, 4},{0x0F0, 4},{0x1FF, 6}},
    // 5: neutral after L
    {{0x0FF, 5},{0x0FF, 2},{0x0FF, 1},{0x0FF,11},{0x0F1,12},{0x0F2, 0},{0x0F0, 5},{0x0F0, 5},{0x0F0, 5},{0x1FF, 7}},
    // 6: terminators after R
    {{0x00F, 4},{0x00F, 2},{0x00F, 1},{0x00F, 9},{0x044,10},{0x002, 0},{0x1FF, 6},{0x000, 4},{0x000, 4},{0x1FF, 6}},
    // 7: terminators after L
    {{0x00F, 5},{0x00F, 2},{0x00F, 1},{0x00F,11},{0x011,12},{0x002, 0},{0x1FF, 7},{0x000, 5},{0x000, 5},{0x1FF, 7}},
    // 8: number after AL
    {{0x0FF, 3},{0x0FF, 2},{0x0FF, 1},{0x0FF, 8},{0x0F3, 8},{0x0F2, 0},{0x0F3, 8},{0x1FF,13},{0x0F0, 3},{0x0F0, 3}},
    // 9: AN after R
    {{0x0FF, 4},{0x0FF, 2},{0x0FF, 1},{0x0FF, 9},{0x0F4,10},{0x0F2, 0},{0x0F3, 9},{0x1FF,14},{0x0F0, 4},{0x1FF, 6}},
    // 10: EN after R
    {{0x0FF, 4},{0x0FF, 2},{0x0FF, 1},{0x0FF, 9},{0x0F4,10},{0x0F2, 0},{0x0F4,10},{0x1FF,15},{0x1FF,15},{0x0F4,18}},
    // 11: AN after L
    {{0x0FF, 5},{0x0FF, 2},{0x0FF, 1},{0x0FF,11},{0x0F1,12},{0x0F2, 0},{0x0F3,11},{0x1FF,16},{0x0F0, 5},{0x1FF, 7}},
    // 12: EN after L
    {{0x0FF, 5},{0x0FF, 2},{0x0FF, 1},{0x0FF,11},{0x0F1,12},{0x0F2, 0},{0x0F1,12},{0x1FF,17},{0x1FF,17},{0x0F1,19}},
    // 13: separator, number after AL
    {{0x00F, 3},{0x00F, 2},{0x00F, 1},{0x03F, 8},{0x033, 8},{0x002, 0},{0x000, 3},{0x000, 3},{0x000, 3},{0x000, 3}},
    // 14: separator, AN after R
    {{0x00F, 4},{0x00F, 2},{0x00F, 1},{0x03F, 9},{0x004,10},{0x002, 0},{0x000, 4},{0x000, 4},{0x000, 4},{0x10F, 6}},
    // 15: separator, EN after R
    {{0x00F, 4},{0x00F, 2},{0x00F, 1},{0x00F, 9},{0x044,10},{0x002, 0},{0x000, 4},{0x000, 4},{0x000, 4},{0x10F, 6}},
    // 16: separator, AN after L
    {{0x00F, 5},{0x00F, 2},{0x00F, 1},{0x03F,11},{0x001,12},{0x002, 0},{0x000, 5},{0x000, 5},{0x000, 5},{0x10F, 7}},
    // 17: separator, EN after L
    {{0x00F, 5},{0x00F, 2},{0x00F, 1},{0x00F,11},{0x011,12},{0x002, 0},{0x000, 5},{0x000, 5},{0x000, 5},{0x10F, 7}},
    // 18: terminators, EN after R
    {{0x0FF, 4},{0x0FF, 2},{0x0FF, 1},{0x0FF, 9},{0x0F4,10},{0x0F2, 0},{0x0F4,18},{0x0F0, 4},{0x0F0, 4},{0x0F4,18}},
    // 19: terminators, EN after L
    {{0x0FF, 5},{0x0FF, 2},{0x0FF, 1},{0x0FF,11},{0x0F1,12},{0x0F2, 0},{0x0F1,19},{0x0F0, 5},{0x0F0, 5},{0x0F1,19}},
};
// clang-format on

/// Rule X10. Where the level changes, the last BN stands in for the start and end of the two level runs, in the
/// direction of the higher. Answers whether it became such a stand-in, and moves `level` on if so.
bool mark_level_boundary(Paragraph paragraph, size_t index, int base_level, int &level)
{
    Character &character = paragraph[index];
    character.level = static_cast<uint8_t>(level);
    if (index + 1 == paragraph.size()) {
        if (level == base_level)
            return false;
    } else {
        const Character &next = paragraph[index + 1];
        if (next.type == BN || next.level == level)
            return false;
        character.level = std::max(character.level, next.level);
        level = next.level;
    }
    character.type = direction_of(character.level);
    return true;
}

void resolve_weak_types(Paragraph paragraph, int base_level)
{
    int state = direction_of(base_level) == R ? weak_after_r : weak_after_l;
    int level = base_level;
    PendingRun run;
    const auto read = [&](Class type, size_t index) {
        const Transition transition = weak_machine[state][type];
        if (transition.run_class() != weak_no_change)
            run.resolve(paragraph, index, transition.run_class());
        state = transition.next_state;
        return transition;
    };

    for (size_t index = 0; index < paragraph.size(); ++index) {
        Character &character = paragraph[index];
        if (character.type == BN && !mark_level_boundary(paragraph, index, base_level, level)) {
            run.skip();
            continue;
        }
        const Transition transition = read(character.type, index);
        if (transition.own_class() != weak_no_change)
            character.type = static_cast<Class>(transition.own_class());
        if (transition.joins_run())
            run.extend();
    }
    read(direction_of(level), paragraph.size());
}

constexpr int neutral_no_change = 0;
constexpr int embedding_direction = 3;
constexpr int neutral_after_r = 0;
constexpr int neutral_after_l = 1;

/// Rules N1 and N2. The columns are ON, L, R, AN, EN, which is all that the weak rules leave.
constexpr Transition neutral_machine[][EN + 1] = {
    {{0x100, 2}, {0x000, 1}, {0x000, 0}, {0x000, 0}, {0x000, 0}}, // 0: after R
    {{0x100, 3}, {0x000, 1}, {0x000, 0}, {0x000, 4}, {0x001, 1}}, // 1: after L
    {{0x100, 2}, {0x030, 1}, {0x020, 0}, {0x020, 0}, {0x020, 0}}, // 2: neutrals after R
    {{0x100, 3}, {0x010, 1}, {0x030, 0}, {0x030, 4}, {0x011, 1}}, // 3: neutrals after L
    {{0x100, 5}, {0x000, 1}, {0x000, 0}, {0x000, 4}, {0x001, 1}}, // 4: AN after L
    {{0x100, 5}, {0x030, 1}, {0x020, 0}, {0x020, 4}, {0x030, 1}}, // 5: neutrals after AN after L
};

void resolve_neutral_types(Paragraph paragraph, int base_level)
{
    int state = direction_of(base_level) == R ? neutral_after_r : neutral_after_l;
    int level = base_level;
    PendingRun run;
    const auto read = [&](Class type, size_t index) {
        const Transition transition = neutral_machine[state][type];
        if (transition.run_class() == embedding_direction)
            run.resolve(paragraph, index, direction_of(level));
        else if (transition.run_class() != neutral_no_change)
            run.resolve(paragraph, index, transition.run_class());
        state = transition.next_state;
        return transition;
    };

    for (size_t index = 0; index < paragraph.size(); ++index) {
        Character &character = paragraph[index];
        if (character.type == BN) {
            run.skip();
            continue;
        }
        const Transition transition = read(character.type, index);
        if (transition.own_class() != neutral_no_change)
            character.type = static_cast<Class>(transition.own_class());
        if (transition.joins_run())
            run.extend();
        level = character.level;
    }
    read(direction_of(level), paragraph.size());
}

/// Rules I1 and I2.
void resolve_implicit_levels(Paragraph paragraph)
{
    for (Character &character : paragraph) {
        const Class direction = direction_of(character.level);
        if (character.type == AN || character.type == EN)
            character.level += direction == L ? 2 : 1;
        else if (character.type == L || character.type == R)
            character.level += character.type != direction;
    }
}

} // namespace

void resolve_paragraph(Paragraph paragraph, int base_level)
{
    resolve_explicit_levels(paragraph, base_level);
    resolve_weak_types(paragraph, base_level);
    resolve_neutral_types(paragraph, base_level);
    resolve_implicit_levels(paragraph);
}

} // namespace kx::bidi
