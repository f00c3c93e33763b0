// A bench's answer read back as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace test {

// Parsed in a unit of its own that is compiled with optimisation, unlike
// the tests: the answers carry whole pictures, and the parser built without
// it took half of the bench tests' time. Tests call this, never
// nlohmann::json::parse, so that no unoptimised copy of the parser is linked.
nlohmann::json parse_answer(const std::string& text);

// The bytes a base64 text stands for (an answer's picture).
std::string from_base64(const std::string& text);

}  // namespace test
