// Words that the problems of one line and those of the file's shape share.
#pragma once

#include <cstddef>

namespace settings {

// What file line `line` sets, in a player's words ("weapon 32's offset",
// "game value at 0x8CC4B4", "aim row 0").
const char* WhatLineSets(int line, char (&out)[48]);
// "line 5", "lines 5 and 6", "lines 5 to 9".
const char* LinesFromTo(int first, int last, char (&out)[32]);
// "; weapon types 25, 26 keep the game's own aim point (...)" for the
// weapon lines among file lines [first, last]; "" where there is none.
constexpr std::size_t kWeaponsKeptSize = 192;
const char* WeaponsKeepingTheirAim(int first, int last, char (&out)[kWeaponsKeptSize]);

}  // namespace settings
