/*
 * Turns answer text into a JSON value tests can query.
 */
#include "tests/json_answer.h"

namespace test {

// Throws nlohmann::json::parse_error on malformed or empty text and on invalid UTF-8.
nlohmann::json parse_answer(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace test
