#include "host/sim/sim_variables.h"

#include <algorithm>
#include <iterator>

namespace host {
namespace {

// clang-format off
const SimVariable known[] = {
    // id   name                                  unit              min   max     switch integer typical  picture step
    {power_variable, "avionics power",            "",               0,    1,      true,  false,  1,       0},
    {lighting_variable, "panel lights",           "",               0,    1,      true,  false,  0,       0},
    {nav1_course_variable, "NAV1 OBS course",     "degrees",        0,    359,    false, false,  90,      1},
    {44,  "NAV1 glideslope flag (1 = shown)",     "",               0,    1,      false, false,  0,       0},
    {49,  "NAV1 NAV flag (non-zero = shown)",     "",               0,    1,      false, false,  0,       0},
    {43,  "NAV1 TO/FROM (1 = TO, 2 = FROM)",      "",               0,    2,      false, true,   0,       0},
    {40,  "NAV1 course deviation",                "0.6 px",         -127, 127,    false, false,  0,       3},
    {41,  "NAV1 glideslope deviation",            "0.6 px",         -127, 127,    false, false,  0,       3},
    {nav2_course_variable, "NAV2 OBS course",     "degrees",        0,    359,    false, false,  90,      1},
    {58,  "NAV2 NAV flag (non-zero = shown)",     "",               0,    1,      false, false,  0,       0},
    {52,  "NAV2 TO/FROM (1 = TO, 2 = FROM)",      "",               0,    2,      false, true,   0,       0},
    {50,  "NAV2 course deviation",                "0.6 px",         -127, 127,    false, false,  0,       3},
    {adf_needle_variable, "ADF needle",           "degrees",        0,    360,    false, false,  45,      1},
    {81,  "heading",                              "degrees",        0,    359,    false, false,  90,      1},
    {25,  "station radial",                       "1/182 degree",   0,    65519,  false, false,  16380,   182},
    {61,  "needle source (not used)",             "",               0,    360,    false, false,  0,       0},
    {352, "alternator current",                   "117,882 = 60 A", 0,    117882, false, false,  4366,    1000},
    {292, "ammeter variable 292 (not read)",      "",               0,    100,    false, false,  0,       0},
    {298, "ammeter variable 298 (not read)",      "",               0,    100,    false, false,  0,       0},
};
// clang-format on

}  // namespace

const SimVariable* known_variable(uint32_t id) {
  for (const SimVariable& v : known)
    if (v.id == id) return &v;
  return nullptr;
}

SimVariable variable_info(uint32_t id) {
  if (const SimVariable* known = known_variable(id)) return *known;
  return {id, "variable " + std::to_string(id), "", -1000, 1000, false, false, 0, 0};
}

std::vector<double> known_values() {
  std::vector<double> values;
  for (const SimVariable& v : known)
    for (double value : {v.min, v.max, v.typical})
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  return values;
}

const SimVariable* known_variables_begin() { return std::begin(known); }
const SimVariable* known_variables_end() { return std::end(known); }

}  // namespace host
