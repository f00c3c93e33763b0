#pragma once
// The seven lifecycle routines a gauge header names, generated per gauge.
// Each reads the gauge's root through its own header at the moment it is
// called and forwards to the matching panel service.
#include "frame/services.h"

// Version 700: the header names its mouse list and gauge callback itself, so
// the routines only forward.
template <GaugeHeader700* Header>
struct Lifecycle700 {
  static ElementHeader* root() { return Header->element_list[0]; }

  static void GAUGE_CALL query() { panel::query_elements(root()); }
  static void GAUGE_CALL install(uint32_t argument) { panel::install_elements(root(), argument); }
  static void GAUGE_CALL initialize() { panel::initialize_elements(root()); }
  static void GAUGE_CALL update() { panel::update_elements(root()); }
  static void GAUGE_CALL generate(uint32_t argument) { panel::generate_elements(root(), argument); }
  static void GAUGE_CALL draw() { panel::draw_elements(root()); }
  static void GAUGE_CALL kill() { panel::kill_elements(root()); }

  static constexpr LifecycleRoutines routines{query, install, initialize, update, generate, draw, kill};
};

// Version 610: the header cannot name a mouse list, so install hands it to the
// host (with the size record the host keeps for the installed root) and kill
// withdraws it before the chain goes; initialize prepares the gauge's
// stand-alone variables, in the order given.
template <GaugeHeader610* Header, MouseRect* MouseRects, ModuleVar*... InitVars>
struct Lifecycle610 {
  static ElementHeader* root() { return Header->element_list[0]; }

  static void GAUGE_CALL query() { panel::query_elements(root()); }
  static void GAUGE_CALL install(uint32_t argument) {
    panel::install_elements(root(), argument);
    // Filled by install_elements: the host's record for the installed root.
    uint32_t image_record = reinterpret_cast<StaticImageElement610*>(root())->host_image_record;
    panel::install_mouse_rects(MouseRects, Header, image_record + 4);
    panel::register_mouse_rects(MouseRects, Header);
  }
  static void GAUGE_CALL initialize() {
    panel::initialize_elements(root());
    (panel::init_module_var(InitVars), ...);
  }
  static void GAUGE_CALL update() { panel::update_elements(root()); }
  static void GAUGE_CALL generate(uint32_t argument) { panel::generate_elements(root(), argument); }
  static void GAUGE_CALL draw() { panel::draw_elements(root()); }
  static void GAUGE_CALL kill() {
    panel::unregister_mouse_rects(MouseRects, Header);
    panel::kill_elements(root());
  }

  static constexpr LifecycleRoutines routines{query, install, initialize, update, generate, draw, kill};
};
