// The benches' JSON as a decoder of its own reads it back: every text the
// modules or the files may hand an answer comes back as itself, or with
// U+FFFD for each byte sequence that is not UTF-8.
#include "tools/gaugehost/live/json_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/support/json_answer.h"

namespace {

using gaugehost::Json;

const std::string fffd = "\xEF\xBF\xBD";

TEST(JsonValue, TextsComeBackAsThemselvesOrWithReplacementCharacters) {
  const struct {
    std::string text, read;
  } cases[] = {
      {"plain \"quoted\" back\\slash", "plain \"quoted\" back\\slash"},
      {std::string("\b\f\n\r\t\x01\x1F\x7F", 8) + std::string(1, '\0'), std::string("\b\f\n\r\t\x01\x1F\x7F\0", 9)},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xA9", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xA9"},  // 2, 3 and 4 bytes
      {"\xFF\xC3nav", fffd + fffd + "nav"},                    // a lone byte, a sequence cut short
      {"\xC0\xAF", fffd + fffd},                               // an overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},                    // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},         // past U+10FFFF
      {"end \xE2\x82", "end " + fffd},                         // cut short by the end
      {"\x80\xBF", fffd + fffd},                               // continuation bytes alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::string written = Json{{"text", c.text}}.dump();
    EXPECT_EQ(test::parse_answer(written).at("text").get<std::string>(), c.read) << written;
  }
}

TEST(JsonValue, NumbersAndNestingReadBackExactly) {
  Json list = Json::array();
  list.push_back(0.1);
  list.push_back(90.0);
  list.push_back(-1e300);
  list.push_back(5e-324);
  list.push_back(std::numeric_limits<double>::quiet_NaN());  // none in JSON
  list.push_back(std::numeric_limits<int64_t>::min());
  list.push_back(std::numeric_limits<uint64_t>::max());
  Json answer = {{"b", list}, {"a", true}, {"c", nullptr}, {"d", std::vector<std::string>{"x", "y"}}};
  answer["e"] = Json::object();
  answer["e"]["f"] = uint32_t(7);
  answer.update({{"a", false}});

  const std::string written = answer.dump();
  EXPECT_EQ(written.substr(0, 12), "{\"a\":false,\"") << "members in the order of their names";
  const nlohmann::json read = test::parse_answer(written);
  EXPECT_EQ(read.at("b").at(0).get<double>(), 0.1);
  EXPECT_TRUE(read.at("b").at(1).is_number_float()) << written;
  EXPECT_EQ(read.at("b").at(1).get<double>(), 90.0);
  EXPECT_EQ(read.at("b").at(2).get<double>(), -1e300);
  EXPECT_EQ(read.at("b").at(3).get<double>(), 5e-324);
  EXPECT_TRUE(read.at("b").at(4).is_null());
  EXPECT_EQ(read.at("b").at(5).get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(read.at("b").at(6).get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(read.at("c").is_null());
  EXPECT_EQ(read.at("d"), nlohmann::json({"x", "y"}));
  EXPECT_EQ(read.at("e").at("f"), 7);
}

}  // namespace
