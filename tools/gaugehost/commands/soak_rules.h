#pragma once
// What a soak may expect of the navigation gauges beyond the host's own
// checks: which elements each pass switches with the day and luminous sets,
// which triangles must never show together, where the course can be read,
// and which key event a gauge may send. Gauges not listed here get only
// the checks that hold for every module.
#include <cstdint>
#include <string>
#include <vector>

#include "host/sim/simulator.h"

namespace gaugehost {

struct SetRule {
  std::vector<int> switched;        // chain indexes hidden when the other set is selected
  std::vector<int> shown;           // chain indexes shown whenever this set is selected
  int to_triangle = -1, from_triangle = -1;  // never in view together; -1: none
};

struct GaugeRule {
  const char* gauge;
  SetRule luminous, day;
  // How power and the panel lights pick the set (the simulator's rule).
  host::SetChoice set_choice;
  int course_element;      // a needle whose value is the course or card setting; -1: none
  uint32_t sets_variable;  // the variable its one key event sets (the simulator's rule names the event); 0: none
};

// The set choices and the courses the knobs set, short for the table.
constexpr host::SetChoice powered = host::SetChoice::powered;
constexpr host::SetChoice lights_0_or_1 = host::SetChoice::lights_0_or_1;
constexpr uint32_t nav1 = host::nav1_course_variable;
constexpr uint32_t nav2 = host::nav2_course_variable;

// clang-format off
//                  luminous: switched, shown, TO, FROM                          day: switched, shown, TO, FROM                                       set choice     course sets
inline const GaugeRule gauge_rules[] = {
    {"ki204", {{2, 3, 6, 7, 8, 9, 10, 11, 12, 13}, {2, 3, 6, 9, 12, 13}, 8, 7},  {{14, 15, 18, 19, 20, 21, 22, 23, 24, 25}, {14, 15, 18, 21, 24, 25}, 20, 19}, powered,       2,  nav1},
    {"ki203", {{2, 3, 6, 7, 8, 9, 10, 11}, {2, 3, 6, 9, 11}, 8, 7},              {{12, 13, 16, 17, 18, 19, 20, 21}, {12, 13, 16, 19, 21}, 18, 17},           powered,       2,  nav2},
    {"ki227", {{2, 3, 4}, {2, 3, 4}},                                              {{6, 7, 8}, {6, 7, 8}},                                                     lights_0_or_1, 2,  0},
    {"ki229", {{1, 2, 3, 4}, {1, 2, 3, 4}},                                        {{5, 6, 7, 8}, {5, 6, 7, 8}},                                               lights_0_or_1, -1, 0},
};
// clang-format on

inline const GaugeRule* rule_for(const std::string& gauge) {
  for (const GaugeRule& rule : gauge_rules)
    if (gauge == rule.gauge) return &rule;
  return nullptr;
}

}  // namespace gaugehost
