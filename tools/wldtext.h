// Mode-8 levels as plain text, for writing WLD files by hand and reading them back.
//
// One record a line; '#' starts a comment; words after the position fields may
// come in any order and may be left out (their defaults are shown):
//   name "Level name"                      (at most 23 characters)
//   sky CODE                               (0)
//   lengths A B C                          (0 0 0)
//   angle DEGREES                          (0)
//   point X Y [link I] [type T]            (link -1, type 0)
//   region floor F ceil C [floortex N] [ceiltex N] [shade S] [below I] [above I]
//          [anchored] [type T]
//   wall P1 P2 front R [back R] [upper N] [middle N] [lower N] [shade S]
//        [texx X] [texy Y] [param P] [two-sided] [blocks] [no-search] [see-through] [type T]
//   flag X Y NUMBER
// Points, regions and walls are numbered from 0 in the order they appear; links
// and region or point references use those numbers. Numbers are decimal or 0x hex.
// Flag words add their bit to `type`.
#pragma once
#include <string>

#include "formats/wld.h"

namespace kemdx::tools {

// False with *why ("line N: ...") on a malformed line or a level that fails the
// WLD checks.
bool parse_wld_text(const std::string& text, formats::Wld* out, std::string* why);

// The level in the form above, with only fields that differ from their defaults;
// parse_wld_text reads it back to the same level.
std::string wld_text(const formats::Wld& w);

}  // namespace kemdx::tools
