// The character database: a tree of three levels whose equal blocks are stored once.
#include "kelvo/bidi.h"

#include <iterator>

namespace {

struct Properties {
    uint8_t bidi_class;
    uint8_t script;
};

#include "generated/unicode_properties.inc"

Properties properties_of(uint32_t code_point)
{
    const uint32_t block = code_point >> (branch_bits + leaf_bits);
    // Numbers beyond the trunk have no block to look up and count as neutral, of unknown script.
    if (block >= std::size(trunk))
        return {KX_BIDI_CLASS_ON, KX_SCRIPT_UNKNOWN};
    const uint32_t place_in_branch = (code_point >> leaf_bits) % (1 << branch_bits);
    const uint32_t place_in_leaf = code_point % (1 << leaf_bits);
    // Trunk and branches hold block numbers, not offsets: shifting one by the size of a block
    // gives its first entry, so places with the same number share a block.
    const uint32_t leaf = branches[(trunk[block] << branch_bits) + place_in_branch];
    return records[leaves[(leaf << leaf_bits) + place_in_leaf]];
}

} // namespace

int kx_unicode_bidi_class(uint32_t code_point)
{
    return properties_of(code_point).bidi_class;
}

int kx_unicode_script(uint32_t code_point)
{
    return properties_of(code_point).script;
}
