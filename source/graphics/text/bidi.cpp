// Splitting a text into fragments of one embedding level and one script.
#include "kelvo/bidi.h"

#include "graphics/text/bidi_levels.h"
#include "runtime/error.h"
#include "runtime/vector.h"

using namespace kx::bidi;

namespace {

using Text = std::span<const uint32_t>;

/// By kx_bidi_class. White space is a neutral like any other, and isolates count as embeddings or as neutrals.
constexpr Class resolver_classes[] = {L,  LRE, LRO, R, AL, RLE, RLO, PDF, EN,  ES, ET, AN,
                                      CS, NSM, BN,  B, ON, ON,  ON,  LRE, RLE, ON, ON};
// The table is indexed directly by the class of a code point, so it needs one entry for each value
// up to the last, in the same order.
static_assert(std::size(resolver_classes) == KX_BIDI_CLASS_PDI + 1);

// European digits count here but not in `detect_direction`: digits followed by Hebrew give a
// right-to-left base, yet still count as text of both directions. AN is in neither this test nor
// the next.
bool runs_left_to_right(Character character)
{
    return character.type == L || character.type == EN;
}

bool runs_right_to_left(Character character)
{
    return character.type == R || character.type == AL;
}

/// Rules P2 and P3, applied to the whole text.
kx_bidi_direction detect_direction(std::span<const Character> characters)
{
    const auto strong =
        std::ranges::find_if(characters, [](Character c) { return c.type == L || runs_right_to_left(c); });
    // Text without a strong character, such as digits alone, falls back to left to right.
    return strong == characters.end() || strong->type == L ? KX_BIDI_LTR : KX_BIDI_RTL;
}

/// The embedding code that suits a quotation, or ON if it needs none.
Class embedding_for(std::span<const Character> quotation)
{
    for (const Character character : quotation) {
        if (runs_left_to_right(character))
            return LRE;
        if (runs_right_to_left(character))
            return RLE;
        // A quotation that meets an embedding code before any directional character is left as it
        // is.
        if (character.type == LRE || character.type == RLE)
            break;
    }
    return ON;
}

/// In text of both directions, makes each quotation an embedding, so that its punctuation stays with it.
void embed_quotations(Text text, std::span<Character> characters)
{
    // Text that runs one way needs no embeddings, so the marks stay neutral.
    if (std::ranges::none_of(characters, runs_left_to_right) || std::ranges::none_of(characters, runs_right_to_left))
        return;
    const auto next_mark = [&](size_t from) -> size_t {
        // Answers `text.size()` when no mark is left. The clamp is needed because `closing + 1`
        // goes one past the size after an unclosed quotation.
        return std::ranges::find(text.subspan(std::min(from, text.size())), U'"') - text.begin();
    };
    for (size_t opening = next_mark(0); opening < text.size();) {
        const size_t closing = next_mark(opening + 1);
        // The marks themselves become the codes; the text is untouched. In right-to-left text,
        // "cd" in quotes gets LRE on its first mark and PDF on its second, and marks and letters
        // all end at level 2. An unclosed quotation runs to the end of the text and gets no PDF.
        // An empty one yields ON and is skipped.
        if (const Class code = embedding_for(characters.subspan(opening + 1, closing - opening - 1)); code != ON) {
            characters[opening].type = code;
            if (closing < text.size())
                characters[closing].type = PDF;
        }
        opening = next_mark(closing + 1);
    }
}

void resolve_paragraphs(std::span<Character> characters, int base_level)
{
    while (!characters.empty()) {
        // The separator stays with the paragraph it ends, but as BN, since `resolve_paragraph`
        // accepts no B. With B at index 2 the first paragraph has 3 characters and the next starts
        // at 3.
        size_t length = std::ranges::find(characters, B, &Character::type) - characters.begin();
        if (length < characters.size())
            characters[length++].type = BN;
        resolve_paragraph(characters.first(length), base_level);
        characters = characters.subspan(length);
    }
}

kx::Vector<Character> resolve_levels(kx_context *ctx, Text text, kx_bidi_direction &base_direction)
{
    kx::Vector<Character> characters{ctx, text.size()};
    for (size_t i = 0; i < text.size(); ++i)
        characters[i].type = resolver_classes[kx_unicode_bidi_class(text[i])];

    // Any other value asks for detection, and the answer is written back for the caller. It is
    // made once, so all paragraphs share one base level.
    if (base_direction != KX_BIDI_LTR && base_direction != KX_BIDI_RTL)
        base_direction = detect_direction(characters);
    const int base_level = base_direction == KX_BIDI_RTL ? 1 : 0;

    // A tab separates columns, which must not flow into each other.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == U'\t')
            characters[i].type = direction_of(base_level);

    // Must come before the levels are resolved, as that step uses up the classes. A quotation that
    // crosses a paragraph end is cut there, because each paragraph starts with a fresh stack.
    embed_quotations(text, characters);
    resolve_paragraphs(characters, base_level);
    return characters;
}

struct Fragment {
    size_t end;
    int script;
};

Fragment fragment_from(size_t start, Text text, std::span<const Character> characters)
{
    // The script stays common until a character with a script of its own turns up, so leading
    // punctuation joins what follows it.
    Fragment fragment{start, KX_SCRIPT_COMMON};
    for (; fragment.end < text.size() && characters[fragment.end].level == characters[start].level; ++fragment.end) {
        const int script = kx_unicode_script(text[fragment.end]);
        if (script == KX_SCRIPT_COMMON || script == KX_SCRIPT_INHERITED)
            continue;
        // In "abc, где" the comma and space join the Latin letters and the break falls at index 5.
        // The first character can never break, so a fragment is never empty and the caller's loop
        // moves on.
        if (fragment.script != KX_SCRIPT_COMMON && fragment.script != script)
            break;
        fragment.script = script;
    }
    return fragment;
}

} // namespace

void kx_bidi_fragment_text(kx_context *ctx, const uint32_t *code_points, size_t length,
                           kx_bidi_direction *base_direction, kx_bidi_fragment_fn *callback, void *arg, int)
{
    // On this early return `base_direction` is neither read nor written.
    if (!code_points || !callback || length == 0)
        return;
    const Text text{code_points, length};
    const kx::Vector<Character> characters = resolve_levels(ctx, text, *base_direction);
    for (size_t start = 0; start < length;) {
        const auto [end, script] = fragment_from(start, text, characters);
        // Fragments arrive in the order of the text, not of display, and together cover it without
        // gaps. Each points into the caller's array; an odd level means right to left.
        kx::call_slot(ctx, callback, &text[start], end - start, characters[start].level, script, arg);
        start = end;
    }
}
