// One resource of every kind, for content that is to be rewritten.
#pragma once

#include "helpers/pdf_builder.h"

namespace kx::test {

/// Adds the objects to a file, and returns the page entry that names them.
inline std::string add_sample_resources(PdfBuilder &file)
{
    const std::string font = "<</Type/Font/Subtype/Type1/BaseFont";
    const std::string helvetica = ref(file.add(font + "/Helvetica>>"));
    const std::string courier = ref(file.add(font + "/Courier>>"));
    // The advance of 900 agrees with the font's Widths entry below and leaves a gap of 100 after
    // the box of 800.
    const std::string glyph = ref(file.add_stream("", "900 0 0 0 800 800 d1 0 0 800 800 re f"));
    const std::string boxes =
        ref(file.add("<</Type/Font/Subtype/Type3/FontMatrix[.001 0 0 .001 0 0]/FontBBox[0 0 800 800]"
                     "/FirstChar 97/LastChar 97/Widths[900]/Encoding<</Differences[97/a]>>"
                     "/CharProcs<</a " +
                     glyph + ">>>>"));

    const std::string shading =
        "<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 99 0]/Function<</FunctionType 2/Domain[0 1]/N 1>>>>";
    // Paint type 2 has no colour of its own; it is given with scn, through the underlying
    // DeviceRGB of the Tinted colour space.
    const std::string tile =
        ref(file.add_stream("/PatternType 1/PaintType 2/XStep 8/YStep 8/BBox[0 0 8 8]", "0 0 4 4 re f"));
    // No Resources entry, so names inside the forms, such as Inner in the outer form, have to be
    // found in the page's dictionary.
    const std::string form = "/Subtype/Form/BBox[0 0 100 100]";
    const std::string plain = ref(file.add_stream(form, "0 J 0 Tc 100 Tz 10 9 m 90 9 l S BT 9 30 Td(abc)Tj ET"));
    const std::string inner = ref(file.add_stream(form, "/Palette cs 2 sc 0 0 50 50 re f"));
    const std::string outer = ref(file.add_stream(form, "/Inner Do"));
    const std::string mask = ref(file.add_stream(form + "/Group<</S/Transparency>>", "/Ramp sh"));
    const std::string layer = ref(file.add("<</Type/OCG/Name(hidden)>>"));
    // Replaces catalog entries that the builder already had. Listing the layer under OFF is what
    // hides content marked with Hidden.
    file.catalog_entries = "/OCProperties<</OCGs[" + layer + "]/D<</OFF[" + layer + "]>>>>";

    // The third font's name holds an escaped space and slash, so a writer has to escape them again
    // to refer to it.
    return "/Resources<</ProcSet[/PDF]/Font<</H " + helvetica + "/C " + courier + "/A#20#2fB " + courier + "/Boxes " +
           boxes +
           ">>"
           "/ColorSpace<</Palette[/Indexed/DeviceRGB 2<0000ff00ff00ff0000>]/Tinted[/Pattern/DeviceRGB]"
           "/Cal[/CalRGB<</WhitePoint[1 1 1]>>]>>"
           "/Pattern<</Tile " +
           tile + "/Fade<</PatternType 2/Shading" + shading + ">>>>/Shading<</Ramp" + shading +
           ">>"
           "/ExtGState<</Wide<</LW 9/Font[" +
           courier + " 30]>>/Masked<</SMask<</S/Luminosity/G " + mask +
           ">>>>>>"
           "/XObject<</Plain " +
           plain + "/Inner " + inner + "/Outer " + outer + ">>/Properties<</Hidden " + layer + ">>>>";
}

/// A text filter that removes the ASCII characters of the string `opaque`.
inline int remove_listed(kx_context *, void *opaque, const int *unicode, int, kx_matrix, kx_rect)
{
    // Looks at the first code only and keeps its low byte, so the sample text stays within ASCII.
    // The opaque pointer must be a std::string that outlives the filtering; a nonzero result
    // removes the character.
    return static_cast<const std::string *>(opaque)->find(static_cast<char>(unicode[0])) != std::string::npos;
}

} // namespace kx::test
