#pragma once
// The JSON the live benches answer with: a small value type that is only
// ever built and written out, never parsed (a general JSON library would
// take half of the tool's compile time).
//
//   Json answer = {{"frame", 12}, {"fault", nullptr}};
//   answer["gauge"] = "ki204";
//   Json list = Json::array();
//   list.push_back({{"id", 45}, {"value", 90.0}});
//
// An object's members are written in the order of their names.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace gaugehost {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Json(T value) : value_(std::signed_integral<T> ? Value(int64_t(value)) : Value(uint64_t(value))) {}
  Json(double value) : value_(value) {}
  Json(const char* text) : value_(std::string(text)) {}
  Json(std::string text) : value_(std::move(text)) {}
  Json(const std::vector<std::string>& texts);
  // An object, from its members.
  Json(std::initializer_list<std::pair<const std::string, Json>> members) : value_(Object(members)) {}

  static Json array() { return Json(Array{}); }
  static Json object() { return Json(Object{}); }

  // Appends to an array (a null becomes one).
  void push_back(Json item);
  Json& back();
  // An object's member, added as null when missing (a null becomes an object).
  Json& operator[](const std::string& name);
  // Sets each member of `other` (an object) on this object.
  void update(const Json& other);

  // The compact text: UTF-8 is kept, and bytes that are not UTF-8 (module
  // text may hold any) are written as U+FFFD.
  std::string dump() const;

 private:
  using Value = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object>;
  explicit Json(Value value) : value_(std::move(value)) {}
  void write(std::string& out) const;

  Value value_ = nullptr;
};

}  // namespace gaugehost
