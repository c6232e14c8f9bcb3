#include "pdf/edit/appearance/icons.h"

namespace pdf {
namespace {

struct Icon {
    std::string_view name;
    std::string_view operators;
};

// Outlines run clockwise and holes against them, as the non-zero rule needs it.
constexpr Icon icons[] = {
    {"Comment",
     // The bubble with its tail, and the hollow.
     "1.5 0 m 6.5 0 l 7.33 0 8 .67 8 1.5 c 8 4.5 l 8 5.33 7.33 6 6.5 6 c 4 6 l 1.5 8 l 1.5 6 l\n"
     ".67 6 0 5.33 0 4.5 c 0 1.5 l 0 .67 .67 0 1.5 0 c h\n"
     "1.5 1 m 1.22 1 1 1.22 1 1.5 c 1 4.5 l 1 4.78 1.22 5 1.5 5 c 6.5 5 l 6.78 5 7 4.78 7 4.5 c 7 1.5 l\n"
     "7 1.22 6.78 1 6.5 1 c h\nf"},
    {"Key",
     // The ring, its hole, and the shaft.
     "5.5 0 m 6.88 0 8 1.12 8 2.5 c 8 3.88 6.88 5 5.5 5 c 4.12 5 3 3.88 3 2.5 c 3 1.12 4.12 0 5.5 0 c h\n"
     "6 1.1 m 5.5 1.1 5.1 1.5 5.1 2 c 5.1 2.5 5.5 2.9 6 2.9 c 6.5 2.9 6.9 2.5 6.9 2 c 6.9 1.5 6.5 1.1 6 1.1 c h\n"
     "3.4 3 m 5 4.6 l 4 5.6 l 3.1 5.6 l 3.1 6.8 l 1.9 6.8 l 1.9 8 l 0 8 l 0 6.4 l h\nf"},
    {"Note", "0 0 8 1 re\n0 2 8 1 re\n0 4 8 1 re\n0 6 8 1 re\nf"},
    {"Help",
     // The hook and the dot.
     "1 0 0 1 1 0 cm\n"
     ".6 2.3 m .6 .9 1.6 0 3 0 c 4.4 0 5.4 .9 5.4 2.2 c 5.4 4 3.6 4 3.6 5.7 c 2.4 5.7 l\n"
     "2.4 3.4 4.2 3.4 4.2 2.2 c 4.2 1.6 3.7 1.15 3 1.15 c 2.3 1.15 1.8 1.6 1.8 2.3 c h\n"
     "2.35 6.7 1.3 1.3 re\nf"},
    {"NewParagraph", "8 8 m\n4 0 l\n0 8 l\nf"},
    {"Paragraph",
     "3.2 0 m 7.5 0 l 7.5 1 l 6.5 1 l 6.5 8 l 5.5 8 l 5.5 1 l 4.5 1 l 4.5 8 l 3.5 8 l 3.5 4.4 l 3.2 4.4 l\n"
     "1.8 4.4 .8 3.5 .8 2.2 c .8 .9 1.8 0 3.2 0 c h\nf"},
    {"Insert", "8 5 m\n4 0 l\n0 5 l\nf"},
    {"Graph",
     // The bar and the rising line.
     "0 0 8 1 re\n"
     "0 7.2 m 2.9 3.7 l 4.5 5.1 l 7.1 2 l 8 2.7 l 4.6 6.8 l 3 5.4 l .9 8 l h\nf"},
    {"PushPin",
     "2 0 m 6 0 l 6 .9 l 5.3 .9 l 5.3 3.2 l 6.3 3.5 7 4.1 7 5 c 4.5 5 l 4.5 7 l 4 8 l 3.5 7 l 3.5 5 l 1 5 l\n"
     "1 4.1 1.7 3.5 2.7 3.2 c 2.7 .9 l 2 .9 l h\nf"},
    {"Paperclip",
     // One side of the wire from its outer end to its inner end, and the other side back.
     "6.8 1.8 m 6.8 5.3 l 6.8 6.8 5.6 8 4.1 8 c 2.6 8 1.4 6.8 1.4 5.3 c 1.4 1.95 l\n"
     "1.4 .87 2.27 0 3.35 0 c 4.43 0 5.3 .87 5.3 1.95 c 5.3 5.3 l 5.3 5.96 4.76 6.5 4.1 6.5 c\n"
     "3.44 6.5 2.9 5.96 2.9 5.3 c 2.9 2.2 l 3.65 2.2 l\n"
     "3.65 5.3 l 3.65 5.55 3.85 5.75 4.1 5.75 c 4.35 5.75 4.55 5.55 4.55 5.3 c 4.55 1.95 l\n"
     "4.55 1.29 4.01 .75 3.35 .75 c 2.69 .75 2.15 1.29 2.15 1.95 c 2.15 5.3 l\n"
     "2.15 6.38 3.02 7.25 4.1 7.25 c 5.18 7.25 6.05 6.38 6.05 5.3 c 6.05 1.8 l h\nf"},
    {"Tag",
     // The label and its hole.
     "0 0 m 3.6 0 l 8 4.4 l 4.4 8 l 0 3.6 l h\n"
     "2 1.1 m 1.5 1.1 1.1 1.5 1.1 2 c 1.1 2.5 1.5 2.9 2 2.9 c 2.5 2.9 2.9 2.5 2.9 2 c 2.9 1.5 2.5 1.1 2 1.1 c h\nf"},
    {"Speaker",
     // The loudspeaker, the near arc and the far arc.
     "0 2.7 m 1.6 2.7 l 3.8 .7 l 3.8 7.3 l 1.6 5.3 l 0 5.3 l h\n"
     "5.2 2.1 m 6.3 3.2 6.3 4.8 5.2 5.9 c 4.6 5.3 l 5.35 4.55 5.35 3.45 4.6 2.7 c h\n"
     "6.5 .8 m 8.3 2.6 8.3 5.4 6.5 7.2 c 5.9 6.6 l 7.35 5.15 7.35 2.85 5.9 1.4 c h\nf"},
    {"Mic",
     // The head, and the cradle on its stand.
     "1 0 0 1 1 0 cm\n"
     "3 0 m 3.66 0 4.2 .54 4.2 1.2 c 4.2 3.5 l 4.2 4.16 3.66 4.7 3 4.7 c 2.34 4.7 1.8 4.16 1.8 3.5 c 1.8 1.2 l\n"
     "1.8 .54 2.34 0 3 0 c h\n"
     ".3 3 m 1.1 3 l 1.1 3.5 l 1.1 4.55 1.95 5.4 3 5.4 c 4.05 5.4 4.9 4.55 4.9 3.5 c 4.9 3 l 5.7 3 l 5.7 3.5 l\n"
     "5.7 4.85 4.7 5.97 3.4 6.17 c 3.4 7.2 l 4.7 7.2 l 4.7 8 l 1.3 8 l 1.3 7.2 l 2.6 7.2 l 2.6 6.17 l\n"
     "1.3 5.97 .3 4.85 .3 3.5 c h\nf"},
};

constexpr std::string_view star =
    "4 0 m\n3 3 l\n0 3 l\n2.5 5 l\n1.5 8 l\n4 6 l\n6.5 8 l\n5.5 5 l\n8 3 l\n5 3 l\n4 0 l\nh\nf";

} // namespace

std::string_view icon_operators(std::string_view name)
{
    for (const Icon &icon : icons) {
        if (icon.name == name)
            return icon.operators;
    }
    return star;
}

} // namespace pdf
