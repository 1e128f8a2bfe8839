// The unit table: the lengths the program can show a model's coordinates in.
//
// A model's coordinates carry no unit of their own; the scene keeps a working
// unit (Scene::workingUnits) and every length that is shown or typed (the
// model extent, a tolerance, the units of an imported model) goes through
// this table. A unit is named by its code everywhere (options, scene, the
// history panel's error type):
//
//   code  name           display  symbol  metres per unit
//   0     NA             NA       NA      (none: no unit)
//   1     microns        µm       µm      1e-6
//   2     millimetres    mm       mm      0.001
//   3     centimetres    cm       cm      0.01
//   4     metres         m        m       1
//   5     kilometres     km       km      1000
//   6     inches         inches   in      0.0254
//   7     feet           feet     ft      0.3048
//   8     yards          yards    yd      0.9144
//
// Where each text is shown: the display text in the history panel's error
// type combo, the symbol after its model extent, "symbol:\tname" in the unit
// combos, the name in the units dialog's convert text. Code 0 is never
// offered in a combo.
#pragma once

#include <QString>

#include <cstdint>

namespace units {

inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kMicrons = 1;
inline constexpr std::int32_t kMillimetres = 2;
inline constexpr std::int32_t kCentimetres = 3;
inline constexpr std::int32_t kMetres = 4;
inline constexpr std::int32_t kKilometres = 5;
inline constexpr std::int32_t kInches = 6;
inline constexpr std::int32_t kFeet = 7;
inline constexpr std::int32_t kYards = 8;
// The last code; codes 1 to kLast are real units.
inline constexpr std::int32_t kLast = 8;

// True for the codes 1 to 8.
inline bool isUnit(std::int32_t code) { return code >= 1 && code <= kLast; }

// The texts of a code; the texts of code 0 ("NA") for any code outside 0..8.
QString unitName(std::int32_t code);
QString unitDisplay(std::int32_t code);
QString unitSymbol(std::int32_t code);
// "symbol:\tname", as the unit combos show a unit ("mm:\tmillimetres").
QString unitComboText(std::int32_t code);

// The length of one unit in metres; 0 for a code outside 1..8.
double metresPerUnit(std::int32_t code);
// How many units make a metre; 0 for a code outside 1..8.
double unitsPerMetre(std::int32_t code);

}  // namespace units

// A length `value` in unit `from`, in unit `to`. Equal codes give the value
// unchanged (whatever the code); otherwise a code outside 1..8 on either side
// gives 0. The length in metres is rounded to single precision before it is
// turned into the target unit, and the whole conversion is single precision,
// so a round trip may lose the last bit.
float convertUnits(std::int32_t from, float value, std::int32_t to);
