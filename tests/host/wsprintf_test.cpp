// The host's wsprintfA: the readout and label formats the modules print
// their strings with, and the conversions, flags, widths and edge values
// around them; and the call as the guest makes it, bounded to 1024 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/emulate/emulator.h"
#include "host/emulate/wsprintf.h"

namespace {

// An argument as the guest pushes it: a 32-bit word, or the address of a
// string (nullptr: a null pointer).
using Arg = std::variant<int64_t, const char*>;

std::string format(const std::string& fmt, const std::vector<Arg>& args) {
  // Strings live at addresses 1, 2, ...; 0 stays the null pointer.
  std::vector<std::string> strings;
  size_t next_arg = 0;
  return host::format_wsprintf(
      fmt,
      [&]() -> uint32_t {
        if (next_arg >= args.size()) return 0;
        const Arg& a = args[next_arg++];
        if (const auto* word = std::get_if<int64_t>(&a)) return uint32_t(*word);
        const char* text = std::get<const char*>(a);
        if (text == nullptr) return 0;
        strings.emplace_back(text);
        return uint32_t(strings.size());
      },
      [&](uint32_t address) { return strings.at(address - 1); });
}

TEST(Wsprintf, FormatsEveryRow) {
  const struct {
    const char* format;
    std::vector<Arg> args;
    const char* expected;
  } rows[] = {
      // The course readout "%3d": right-aligned in three characters.
      {"%3d", {int64_t(0)}, "  0"},
      {"%3d", {int64_t(7)}, "  7"},
      {"%3d", {int64_t(45)}, " 45"},
      {"%3d", {int64_t(90)}, " 90"},
      {"%3d", {int64_t(359)}, "359"},
      {"%3d", {int64_t(-5)}, " -5"},
      {"%3d", {int64_t(-45)}, "-45"},
      {"%3d", {int64_t(1000)}, "1000"},  // wider than the width: never cut
      {"%3d", {int64_t(-100)}, "-100"},
      // The blank readout "%3s": the empty string gives three spaces.
      {"%3s", {""}, "   "},
      {"%3s", {"---"}, "---"},
      {"%3s", {"TO"}, " TO"},
      {"%3s", {"ABCDEF"}, "ABCDEF"},  // longer than the width: never cut
      // The TO/FR label "%2s".
      {"%2s", {"TO"}, "TO"},
      {"%2s", {"FR"}, "FR"},
      {"%2s", {""}, "  "},
      {"%2s", {"X"}, " X"},
      // Zero padding, left alignment, precision.
      {"%03d", {int64_t(7)}, "007"},
      {"%03d", {int64_t(-7)}, "-07"},
      {"%04d", {int64_t(-7)}, "-007"},
      {"%-4d|", {int64_t(7)}, "7   |"},
      {"%-4d|", {int64_t(-7)}, "-7  |"},
      {"%-3s|", {"A"}, "A  |"},
      {"%.3d", {int64_t(7)}, "007"},
      {"%5.3d", {int64_t(-7)}, " -007"},
      {"%05.3d", {int64_t(7)}, "  007"},  // a precision turns the zero flag off
      {"%.0d", {int64_t(0)}, ""},
      {"%.2s", {"ABCDE"}, "AB"},
      {"%5.2s|", {"ABCDE"}, "   AB|"},
      // Edge integers through every integer conversion.
      {"%d", {int64_t(INT32_MIN)}, "-2147483648"},
      {"%d", {int64_t(INT32_MAX)}, "2147483647"},
      {"%d", {int64_t(0)}, "0"},
      {"%d", {int64_t(-1)}, "-1"},
      {"%i", {int64_t(-1)}, "-1"},
      {"%ld", {int64_t(INT32_MIN)}, "-2147483648"},
      {"%3d", {int64_t(INT32_MIN)}, "-2147483648"},
      {"%u", {int64_t(-1)}, "4294967295"},
      {"%u", {int64_t(INT32_MIN)}, "2147483648"},
      {"%x", {int64_t(-1)}, "ffffffff"},
      {"%X", {int64_t(0xBEEF)}, "BEEF"},
      {"%#x", {int64_t(255)}, "0xff"},
      {"%#X", {int64_t(255)}, "0XFF"},
      {"%#x", {int64_t(0)}, "0"},
      {"%08X", {int64_t(0xBEEF)}, "0000BEEF"},
      // Characters, null strings, percent signs, text around conversions.
      {"%c", {int64_t('A')}, "A"},
      {"%c", {int64_t(0x141)}, "A"},  // only the low byte
      {"%s", {nullptr}, "(null)"},
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%5%", {}, "%"},
      {"%d%%", {int64_t(45)}, "45%"},
      {"no conversions", {}, "no conversions"},
      {"%3d/%2s/%3s", {int64_t(12), "FR", ""}, " 12/FR/   "},
      {"abc%", {}, "abc"},   // a lone % at the end prints nothing
      {"%q", {}, "q"},       // an unknown conversion prints its letter
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(format(row.format, row.args), row.expected);
  }
}

TEST(Wsprintf, WidthIsCappedAt1024) {
  EXPECT_EQ(format("%5000d", {int64_t(1)}), std::string(1023, ' ') + "1");
  EXPECT_EQ(format("%.5000d", {int64_t(1)}), std::string(1023, '0') + "1");
}

// The guest's call: its text ends with a NUL within 1024 bytes, and it
// returns the characters written.
TEST(Wsprintf, GuestCallWritesAtMost1024Bytes) {
  const struct {
    size_t argument_length;
    size_t written;
  } rows[] = {{0, 0}, {5, 5}, {1023, 1023}, {1024, 1023}, {3000, 1023}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument_length);
    host::Emulator emulator;
    const std::string argument(row.argument_length, 'A');
    const uint32_t format = emulator.allocate(8);
    const uint32_t text = emulator.allocate(uint32_t(argument.size() + 1));
    const uint32_t args = emulator.allocate(4);
    const uint32_t buffer = emulator.allocate(2048);
    ASSERT_TRUE(emulator.write(format, "%s", 3));
    ASSERT_TRUE(emulator.write(text, argument.c_str(), argument.size() + 1));
    ASSERT_TRUE(emulator.write_u32(args, text));
    std::vector<uint8_t> guard(2048, 0xA5);
    ASSERT_TRUE(emulator.write(buffer, guard.data(), guard.size()));

    EXPECT_EQ(host::guest_wsprintf(emulator, buffer, format, args), row.written);
    std::vector<uint8_t> out(2048);
    ASSERT_TRUE(emulator.read(buffer, out.data(), out.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + long(row.written)), argument.substr(0, row.written));
    EXPECT_EQ(out[row.written], 0);
    for (size_t i = row.written + 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "byte " << i << " written";
  }
}

}  // namespace
