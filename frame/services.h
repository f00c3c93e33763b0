#pragma once
// The panel services of the host, reached through ImportTable.
//
// The host writes the address of its service table into ImportTable before it
// calls anything in the module. Each service is a function pointer at a fixed
// byte offset in that table. The table's address is read afresh at every
// call, so a host that moves its table is followed at once.
#include "frame/records.h"

struct ImportEntry {
  uint32_t id;          // 0x0F: the entry that receives the panel-service table
  const void* table;    // written by the host
};
GAUGE_LAYOUT_CHECK(sizeof(ImportEntry) == 8);

constexpr uint32_t import_panel_services = 0x0F;

extern "C" ImportEntry ImportTable[2];

namespace panel {

// Byte offsets of the services the modules call. No caller uses a result.
enum ServiceOffset : uint32_t {
  query_elements_at = 0x60,          // (root)
  install_elements_at = 0x64,        // (root, install argument)
  initialize_elements_at = 0x68,     // (root)
  update_elements_at = 0x6C,         // (root)
  generate_elements_at = 0x70,       // (root, generate argument)
  draw_elements_at = 0x74,           // (root)
  kill_elements_at = 0x7C,           // (root)
  install_mouse_rects_at = 0x80,     // (list, gauge header, size record)
  register_mouse_rects_at = 0x84,    // (list, gauge header)
  unregister_mouse_rects_at = 0x88,  // (list, gauge header)
  send_key_event_at = 0x90,          // (event id, value)
  init_module_var_at = 0x98,         // (stand-alone ModuleVar)
  refresh_module_var_at = 0xA0,      // (stand-alone ModuleVar): its value holds the current value afterwards
};

template <ServiceOffset Offset, typename... Args>
inline void call(Args... args) {
  // volatile: the host may have replaced the table since the last call.
  const volatile ImportEntry& entry = ImportTable[0];
  const char* table = static_cast<const char*>(entry.table);
  using Service = void(GAUGE_CALL*)(Args...);
  Service service = *reinterpret_cast<Service const*>(table + Offset);
  service(args...);
}

inline void query_elements(ElementHeader* root) { call<query_elements_at>(root); }
inline void install_elements(ElementHeader* root, uint32_t argument) { call<install_elements_at>(root, argument); }
inline void initialize_elements(ElementHeader* root) { call<initialize_elements_at>(root); }
inline void update_elements(ElementHeader* root) { call<update_elements_at>(root); }
inline void generate_elements(ElementHeader* root, uint32_t argument) { call<generate_elements_at>(root, argument); }
inline void draw_elements(ElementHeader* root) { call<draw_elements_at>(root); }
inline void kill_elements(ElementHeader* root) { call<kill_elements_at>(root); }
inline void install_mouse_rects(MouseRect* list, void* gauge, uint32_t size_record) {
  call<install_mouse_rects_at>(list, gauge, size_record);
}
inline void register_mouse_rects(MouseRect* list, void* gauge) { call<register_mouse_rects_at>(list, gauge); }
inline void unregister_mouse_rects(MouseRect* list, void* gauge) { call<unregister_mouse_rects_at>(list, gauge); }
inline void send_key_event(uint32_t event, uint32_t value) { call<send_key_event_at>(event, value); }
inline void init_module_var(ModuleVar* var) { call<init_module_var_at>(var); }
inline void refresh_module_var(ModuleVar* var) { call<refresh_module_var_at>(var); }

}  // namespace panel
