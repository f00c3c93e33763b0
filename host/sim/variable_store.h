#pragma once
// The simulator's variables as the host keeps them: one 8-byte value per
// identifier, the bytes that refresh_module_var copies into a ModuleVar.
// Most identifiers hold a double; the few the modules read as 32-bit
// integers hold one in their first four bytes, whoever stores the number.
#include <cstdint>
#include <map>

namespace host {

// A number given to one variable, as a feed or a control gives it.
struct VariableSet {
  uint32_t id = 0;
  double value = 0;
  bool operator==(const VariableSet&) const = default;
};

class VariableStore {
 public:
  // Identifiers the modules read as a 32-bit signed integer (the simulator
  // variable table says which).
  static bool is_integer(uint32_t id);

  // Stores a number: as a double, or for an integer identifier as the number
  // truncated toward zero to a 32-bit integer (NaN 0, out-of-range saturated).
  void set_number(uint32_t id, double value);
  void set_integer(uint32_t id, int32_t value);
  void set_raw(uint32_t id, uint64_t bytes) { values_[id] = bytes; }
  // The stored bytes; 0 for an identifier never set.
  uint64_t raw(uint32_t id) const;
  // The value as the host itself reads it: the integer of an integer
  // identifier, else the double.
  double number(uint32_t id) const;

 private:
  std::map<uint32_t, uint64_t> values_;
};

}  // namespace host
