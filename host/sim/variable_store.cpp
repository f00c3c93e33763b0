/*
 * Holds each simulator variable as 64 raw bits in a map; the variable table decides, on storing
 * and on reading alike, whether those bits are a double or a 32-bit integer.
 */
#include "host/sim/variable_store.h"

#include <cstring>

#include "host/base/to_int32.h"
#include "host/sim/sim_variables.h"

namespace host {

bool VariableStore::is_integer(uint32_t id) {
  const SimVariable* known = known_variable(id);
  return known && known->is_integer;
}

void VariableStore::set_number(uint32_t id, double value) {
  if (is_integer(id)) {
    set_integer(id, to_int32(value));
    return;
  }
  uint64_t bytes;
  std::memcpy(&bytes, &value, sizeof bytes);
  values_[id] = bytes;
}

// The uint32_t step leaves the upper half zero: -1 is stored as 0x00000000FFFFFFFF, which number()
// narrows back to -1.
void VariableStore::set_integer(uint32_t id, int32_t value) { values_[id] = uint32_t(value); }

uint64_t VariableStore::raw(uint32_t id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? 0 : it->second;
}

double VariableStore::number(uint32_t id) const {
  const uint64_t bytes = raw(id);
  if (is_integer(id)) return int32_t(uint32_t(bytes));
  double value;
  std::memcpy(&value, &bytes, sizeof value);
  return value;
}

}  // namespace host
