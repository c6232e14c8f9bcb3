// The embedding levels of one paragraph, after Unicode Standard Annex 9.
#pragma once

#include <cstdint>
#include <span>

namespace kx::bidi {

/// The classes that the rules work on. ON stands for every neutral. Those up to ET index the state machines.
enum Class : uint8_t { ON, L, R, AN, EN, AL, NSM, CS, ES, ET, BN, B, RLO, RLE, LRO, LRE, PDF };

struct Character {
    Class type;
    uint8_t level;
};

/// The strong class that text at a level runs in.
constexpr Class direction_of(int level)
{
    return level % 2 ? R : L;
}

/// Sets the level of each character by rules X1 to I2, using up the classes, none of which may be B.
void resolve_paragraph(std::span<Character> paragraph, int base_level);

} // namespace kx::bidi
