/*
 * Looks up unit texts and factors in one constant table indexed by unit code, and converts lengths
 * by way of metres. The text functions fall back to row 0 for a code out of range, while the
 * factor functions and convertUnits test the code before they index the table.
 */
#include "document/Units.h"

namespace units {

namespace {

struct UnitRow {
    // Latin-1 texts ("\xB5" is the micro sign).
    const char* name;
    const char* display;
    const char* symbol;
    double metresPerUnit;
    double unitsPerMetre;
    // unitsPerMetre as the single-precision conversion multiplies by it.
    float unitsPerMetreF;
};

// A row's position is its unit code, so the rows must keep the order of the codes in Units.h.
constexpr UnitRow kRows[kLast + 1] = {
    {"NA", "NA", "NA", 0.0, 0.0, 0.0f},
    {"microns", "\xB5m", "\xB5m", 1e-6, 1e6, 1e6f},
    {"millimetres", "mm", "mm", 0.001, 1000.0, 1000.0f},
    {"centimetres", "cm", "cm", 0.01, 100.0, 100.0f},
    {"metres", "m", "m", 1.0, 1.0, 1.0f},
    {"kilometres", "km", "km", 1000.0, 0.001, 0.001f},
    {"inches", "inches", "in", 0.0254, 39.37007874015748, 39.37008f},
    {"feet", "feet", "ft", 0.3048, 3.280839895013123, 3.28084f},
    {"yards", "yards", "yd", 0.9144, 1.0936132983377078, 1.0936133f},
};

const UnitRow& row(std::int32_t code) { return kRows[code >= 0 && code <= kLast ? code : 0]; }

}  // namespace

QString unitName(std::int32_t code) { return QString::fromLatin1(row(code).name); }
QString unitDisplay(std::int32_t code) { return QString::fromLatin1(row(code).display); }
QString unitSymbol(std::int32_t code) { return QString::fromLatin1(row(code).symbol); }

QString unitComboText(std::int32_t code) { return QStringLiteral("%1:\t%2").arg(unitSymbol(code), unitName(code)); }

double metresPerUnit(std::int32_t code) { return isUnit(code) ? kRows[code].metresPerUnit : 0.0; }
double unitsPerMetre(std::int32_t code) { return isUnit(code) ? kRows[code].unitsPerMetre : 0.0; }

}  // namespace units

float convertUnits(std::int32_t from, float value, std::int32_t to)
{
    // Tested before the codes are checked, so 0 to 0 or 99 to 99 still returns the value.
    if (from == to)
        return value;
    if (!units::isUnit(from))
        return 0.0f;
    // Kilometres multiply in single precision; the other units form the
    // product in double precision and round it once.
    const float metres =
        from == units::kKilometres ? value * 1000.0f : float(double(value) * units::metresPerUnit(from));
    if (!units::isUnit(to))
        return 0.0f;
    // For 2 feet in inches, metres is 2 * 0.3048 = 0.6096, and times 39.37008 that gives about 24.
    return metres * units::kRows[to].unitsPerMetreF;
}
