#include "frame/nav_instrument.h"

#include "frame/module_state.h"
#include "frame/text.h"

namespace {

const char readout_format[] = "%3d";
const char blank_readout_format[] = "%3s";
const char blank[] = "";
// Shown instead of a setting that "%3d" cannot print in three characters.
const char out_of_range_readout[] = "---";

}  // namespace

double string_source_is_zero(ElementHeader* element) {
  return reinterpret_cast<StringElement*>(element)->source_1.value.number == 0.0 ? 1.0 : 0.0;
}

double format_readout(ElementHeader* element, int32_t readout_on, int32_t setting) {
  const double result = string_source_is_zero(element);
  char* text = reinterpret_cast<StringElement*>(element)->text;
  if (readout_on == 1 && power_state == 1) {
    // "%3d" prints a signed number; outside -99..999 it would need more than
    // the three characters the host's buffer holds.
    if (setting >= -99 && setting <= 999) {
      wsprintfA(text, readout_format, setting);
    } else {
      wsprintfA(text, blank_readout_format, out_of_range_readout);
    }
  } else {
    wsprintfA(text, blank_readout_format, blank);
  }
  return result;
}
