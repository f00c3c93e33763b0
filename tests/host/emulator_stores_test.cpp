// Guest stores take the engine's fast path on pages that only hold data;
// what the slow path catches must still be caught: writes to read-only
// pages, and code that rewrites itself on a page it can write and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/emulate/emulator.h"
#include "host/load/pe_image.h"
#include "tests/hostile/crafted.h"

namespace {

constexpr uint32_t code_page = 0x10001000;
constexpr uint32_t second_page = 0x10002000;
constexpr uint32_t code_section = 0x60000020;        // code, read, execute
constexpr uint32_t read_only_section = 0x40000040;   // data, read
constexpr uint32_t writable_section = 0xC0000040;    // data, read, write
constexpr uint32_t self_writing_section = 0xE0000020;  // code, read, write, execute

void put32(crafted::Bytes& code, uint32_t value) {
  for (int i = 0; i < 4; ++i) code.push_back(uint8_t(value >> (8 * i)));
}

// Loads a two-section module holding `code` into `emulator`.
void load(host::Emulator& emulator, const crafted::Bytes& code, uint32_t first, uint32_t second) {
  host::pe::Image image;
  std::string error;
  ASSERT_TRUE(image.parse(crafted::two_sections(code, first, second), error)) << error;
  ASSERT_TRUE(emulator.load(image, nullptr, error)) << error;
}

// At code_page: a function that reads the first word of the second page and
// writes it back, so that the write finds the page already in the engine's
// TLB from the read.
crafted::Bytes read_then_write() {
  crafted::Bytes code = {0xA1};  // mov eax, [second_page]
  put32(code, second_page);
  code.push_back(0xA3);  // mov [second_page], eax
  put32(code, second_page);
  code.push_back(0xC3);  // ret
  return code;
}

TEST(EmulatorStores, AWriteToAReadOnlyPageIsCaughtEveryTime) {
  host::Emulator emulator;
  load(emulator, read_then_write(), code_section, read_only_section);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const host::GuestCall call = emulator.call(code_page, {});
    EXPECT_FALSE(call.ok);
    EXPECT_NE(call.error.find("write to read-only memory at 0x10002000"), std::string::npos) << call.error;
  }
}

TEST(EmulatorStores, StoresToDataPagesReachTheHost) {
  // At code_page: stores its argument into the second page and returns.
  crafted::Bytes code = {0x8B, 0x44, 0x24, 0x04};  // mov eax, [esp + 4]
  code.push_back(0xA3);                            // mov [second_page + 8], eax
  put32(code, second_page + 8);
  code.insert(code.end(), {0xC2, 0x04, 0x00});  // ret 4
  host::Emulator emulator;
  load(emulator, code, code_section, writable_section);
  for (uint32_t value : {0x12345678u, 0x9ABCDEF0u, 7u}) {
    ASSERT_TRUE(emulator.call(code_page, {value}).ok);
    EXPECT_EQ(emulator.u32(second_page + 8), value);
  }
}

TEST(EmulatorStores, CodeThatRewritesItselfRunsAsRewritten) {
  // At code_page: returns the constant of its first instruction. At
  // code_page + 16: writes its argument over that constant.
  crafted::Bytes code = {0xB8};  // mov eax, 1
  put32(code, 1);
  code.push_back(0xC3);  // ret
  code.resize(16, 0xCC);
  code.insert(code.end(), {0x8B, 0x44, 0x24, 0x04});  // mov eax, [esp + 4]
  code.push_back(0xA3);                               // mov [code_page + 1], eax
  put32(code, code_page + 1);
  code.insert(code.end(), {0xC2, 0x04, 0x00});  // ret 4
  host::Emulator emulator;
  load(emulator, code, self_writing_section, writable_section);
  EXPECT_EQ(emulator.call(code_page, {}).eax, 1u);
  for (uint32_t value : {2u, 3u}) {
    ASSERT_TRUE(emulator.call(code_page + 16, {value}).ok);
    EXPECT_EQ(emulator.call(code_page, {}).eax, value);
  }
}

}  // namespace
