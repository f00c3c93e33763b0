// Deliberately broken modules, one fault each: the host stops at the call
// that broke a rule and names the gauge, the call and what was broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/module_records.h"

namespace {

struct Fault {
  const char* module;  // build/modules/<module>.gau
  const char* call;    // the call the error names
  const char* reason;  // a part of the reason
};

const Fault faults[] = {
    {"broken_null_write", "install routine", "write to unmapped memory at 0x00000000"},
    {"broken_endless_loop", "draw routine", "gave up after"},
    {"broken_undefined_slot", "install routine", "panel service 0x5C, which the host does not serve"},
    {"broken_read_only_write", "variable callback of element 1", "write to read-only memory"},
    {"broken_cdecl", "variable callback of element 1", "removed 0 bytes of arguments from the stack, expected 4"},
    {"broken_clobbered_ebx", "variable callback of element 1", "changed EBX (callee-saved)"},
    {"broken_x87_left_behind", "draw routine", "left 1 value on the x87 stack, expected 0"},
    {"broken_no_x87_result", "variable callback of element 1", "left 0 values on the x87 stack, expected 1"},
    {"broken_two_x87_results", "variable callback of element 1", "left 2 values on the x87 stack, expected 1"},
    {"broken_control_word", "variable callback of element 1", "changed the x87 control word from 0x027F to 0x0C7F"},
    {"broken_update_esi", "update routine", "changed ESI (callee-saved)"},
    {"broken_generate_null_write", "generate routine", "write to unmapped memory at 0x00000000"},
    {"broken_string_overflow", "string callback of element 2",
     "wrote past its text buffer of 3 characters and the NUL"},
};

// Starts the gauge, runs a frame and draws it: every kind of call a panel makes.
void run(host::ModuleHost& host) {
  host.start("broken");
  host.frame("broken");
  (void)host.render("broken");
}

TEST(BrokenModules, EachFaultIsReportedAtItsCall) {
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.module);
    host::ModuleHost host;
    ASSERT_NO_THROW(host.load(test::module_path(f.module)));
    try {
      run(host);
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.gauge(), "broken");
      EXPECT_EQ(e.call(), f.call);
      EXPECT_NE(e.reason().find(f.reason), std::string::npos) << e.reason();
    }
  }
}

// A frame's routines run one after another; once one breaks a rule or
// faults, the ones after it must not run: no generate or draw reaches the
// element lists.
TEST(BrokenModules, AFrameStopsAtTheRoutineThatFailed) {
  const std::pair<const char*, std::vector<uint32_t>> cases[] = {
      {"broken_update_esi", {host::service::update_elements, host::service::generate_elements, host::service::draw_elements}},
      {"broken_generate_null_write", {host::service::generate_elements, host::service::draw_elements}},
  };
  for (const auto& [module, never_called] : cases) {
    SCOPED_TRACE(module);
    host::ModuleHost host;
    host.load(test::module_path(module));
    host.start("broken");
    host.clear_calls();
    EXPECT_THROW(host.frame("broken"), host::HostError);
    for (const host::ServiceCall& call : host.calls())
      EXPECT_EQ(std::count(never_called.begin(), never_called.end(), call.offset), 0)
          << "service " << host::service::name(call.offset) << " called after the failing routine";
  }
}

// A string callback that writes past its buffer is caught whichever way its
// text is asked for: drawing the gauge, or asking the element's text.
TEST(BrokenModules, AStringWrittenPastItsBufferIsNamed) {
  const std::pair<const char*, std::function<void(host::ModuleHost&, uint32_t)>> askers[] = {
      {"render", [](host::ModuleHost& host, uint32_t) { (void)host.render("broken"); }},
      {"element_text", [](host::ModuleHost& host, uint32_t element) { (void)host.element_text("broken", element); }},
  };
  for (const auto& [name, ask] : askers) {
    SCOPED_TRACE(name);
    host::ModuleHost host;
    host.load(test::module_path("broken_string_overflow"));
    host.start("broken");
    const std::vector<uint32_t> chain = host.chain("broken");
    ASSERT_EQ(chain.size(), 3u);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the guard is checked anew each time
      try {
        ask(host, chain[2]);
        ADD_FAILURE() << "no error";
      } catch (const host::HostError& e) {
        EXPECT_EQ(e.what(), test::module_path("broken_string_overflow") +
                                ": gauge \"broken\": string callback of element 2: wrote past its text buffer of 3 "
                                "characters and the NUL");
      }
    }
  }
}

TEST(BrokenModules, TheSameModuleWithoutAFaultRunsClean) {
  host::ModuleHost host;
  host.load(test::module_path("broken_none"));
  EXPECT_NO_THROW(run(host));
}

}  // namespace
