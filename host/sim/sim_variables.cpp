/*
 * Keeps the constant table of known variables and answers questions from it. known_variable
 * searches by identifier, and variable_info builds on it to give an entry for any identifier at
 * all. known_values and the begin and end pointers walk the table in its written order, which
 * callers therefore see. SimVariable::rounded uses an entry's own flags and decimals to bring a
 * value to its resolution.
 */
#include "host/sim/sim_variables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace host {
namespace {

// clang-format off
const SimVariable known[] = {
    // id   name                                  unit              min   max     switch integer typical  picture step  short name  decimals  panel-wide
    {power_variable, "avionics power",            "",               0,    1,      true,  false,  1,       0, "Avionics power", 0, true},
    {lighting_variable, "panel lights",           "",               0,    1,      true,  false,  0,       0, "Panel lights", 0, true},
    {nav1_course_variable, "NAV1 OBS course",     "degrees",        0,    359,    false, false,  90,      1, "NAV1 course °", 2, false},
    {44,  "NAV1 glideslope flag (1 = shown)",     "",               0,    1,      false, false,  0,       0, "NAV1 GS flag", 2, false},
    {49,  "NAV1 NAV flag (non-zero = shown)",     "",               0,    1,      false, false,  0,       0, "NAV1 NAV flag", 2, false},
    {43,  "NAV1 TO/FROM (1 = TO, 2 = FROM)",      "",               0,    2,      false, true,   0,       0, "NAV1 TO/FROM", 0, false},
    {40,  "NAV1 course deviation",                "0.6 px",         -127, 127,    false, false,  0,       3, "NAV1 CDI ×0.6 px", 1, false},
    {41,  "NAV1 glideslope deviation",            "0.6 px",         -127, 127,    false, false,  0,       3, "NAV1 GS ×0.6 px", 1, false},
    {nav2_course_variable, "NAV2 OBS course",     "degrees",        0,    359,    false, false,  90,      1, "NAV2 course °", 2, false},
    {58,  "NAV2 NAV flag (non-zero = shown)",     "",               0,    1,      false, false,  0,       0, "NAV2 NAV flag", 2, false},
    {52,  "NAV2 TO/FROM (1 = TO, 2 = FROM)",      "",               0,    2,      false, true,   0,       0, "NAV2 TO/FROM", 0, false},
    {50,  "NAV2 course deviation",                "0.6 px",         -127, 127,    false, false,  0,       3, "NAV2 CDI ×0.6 px", 1, false},
    {adf_needle_variable, "ADF needle",           "degrees",        0,    360,    false, false,  45,      1, "ADF needle °", 2, false},
    {81,  "heading",                              "degrees",        0,    359,    false, false,  90,      1, "Heading °", 2, false},
    {25,  "station radial",                       "1/182 degree",   0,    65519,  false, false,  16380,   182, "Radial ×1/182°", 0, false},
    {61,  "needle source (not used)",             "",               0,    360,    false, false,  0,       0, "Needle source", 0, false},
    {352, "alternator current",                   "117,882 = 60 A", 0,    117882, false, false,  4366,    1000, "Alternator ×0.51 mA", 0, false},
    {292, "ammeter variable 292 (not read)",      "",               0,    100,    false, false,  0,       0, "Var. 292 (not read)", 0, false},
    {298, "ammeter variable 298 (not read)",      "",               0,    100,    false, false,  0,       0, "Var. 298 (not read)", 0, false},
};
// clang-format on

}  // namespace

// Searches from the top and returns a pointer into the table, so the caller must not free it; an
// unknown identifier gives null.
const SimVariable* known_variable(uint32_t id) {
  for (const SimVariable& v : known)
    if (v.id == id) return &v;
  return nullptr;
}

// Returns a copy in both cases, so the caller need not care whether the entry came from the table
// or was made here.
SimVariable variable_info(uint32_t id) {
  if (const SimVariable* known = known_variable(id)) return *known;
  const std::string name = "variable " + std::to_string(id);
  // Identifier 1234 becomes "variable 1234" with the range -1000 to 1000, typical value 0 and
  // three decimals; it is neither a switch nor an integer, and not panel-wide.
  return {id, name, "", -1000, 1000, false, false, 0, 0, name, 3, false};
}

double SimVariable::rounded(double value) const {
  if (!std::isfinite(value)) return value;
  // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
  if (is_integer || is_switch || decimals <= 0) return std::round(value);
  // With two decimals, 12.3456 is scaled to 1234.56, rounded to 1235 and divided back to 12.35.
  // Dividing by the power of ten, rather than multiplying by 0.01, gives the double nearest the
  // decimal. If the scaling overflows to infinity, the size test fails and the value comes back
  // unchanged.
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(value * scale);
  // Past 2^53 a double has no fraction left to round.
  return std::fabs(scaled) < 0x1p53 ? scaled / scale : value;
}

// Takes minimum, maximum and typical value of each entry in turn and keeps first appearances: the
// first three entries give 0, 1, 359, 90. The linear search for duplicates is cheap for a table
// this small.
std::vector<double> known_values() {
  std::vector<double> values;
  for (const SimVariable& v : known)
    for (double value : {v.min, v.max, v.typical})
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  return values;
}

const SimVariable* known_variables_begin() { return std::begin(known); }
// Points one past the last entry: a loop stops there and must not read it.
const SimVariable* known_variables_end() { return std::end(known); }

}  // namespace host
