// Built with the modules, for their processor: every byte offset, size and
// code through which the host reads records (host/records/record_offsets.h) and serves
// calls (host/module/panel_services.h) must equal the modules' own definitions
// (frame/). The host keeps its own offsets so that a layout slip in the
// modules still shows in its tests; this check keeps the two from drifting
// apart without anyone noticing. A mismatch stops the module build here.
#include <stddef.h>

#include "frame/linkage.h"
#include "frame/records.h"
#include "frame/services.h"
#include "host/records/record_offsets.h"

namespace {

namespace rec = host::records;

#define SAME(host_value, module_value) static_assert((host_value) == (module_value), #host_value " differs from " #module_value)

// Linkage and ImportTable
SAME(rec::linkage::module_id, offsetof(ModuleLinkage<1>, module_id));
SAME(rec::linkage::module_init, offsetof(ModuleLinkage<1>, init));
SAME(rec::linkage::module_deinit, offsetof(ModuleLinkage<1>, deinit));
SAME(rec::linkage::reserved, offsetof(ModuleLinkage<1>, reserved));
SAME(rec::linkage::gauges, offsetof(ModuleLinkage<1>, gauges));
SAME(rec::pointer_size, sizeof(void*));
SAME(rec::import_table::entry_size, sizeof(ImportEntry));
SAME(rec::import_table::id, offsetof(ImportEntry, id));
SAME(rec::import_table::pointer, offsetof(ImportEntry, table));
SAME(rec::import_table::panel_services_id, import_panel_services);

// Gauge headers
SAME(rec::gauge_header::version, offsetof(GaugeHeader700, version));
SAME(rec::gauge_header::name, offsetof(GaugeHeader700, name));
SAME(rec::gauge_header::element_list, offsetof(GaugeHeader700, element_list));
SAME(rec::gauge_header::routines, offsetof(GaugeHeader700, routines));
SAME(rec::gauge_header::reserved, offsetof(GaugeHeader700, reserved));
SAME(rec::gauge_header::default_size, offsetof(GaugeHeader700, default_size));
SAME(rec::gauge_header::host_bytes, offsetof(GaugeHeader700, host));
SAME(rec::gauge_header::mouse_rects, offsetof(GaugeHeader700, mouse_rects));
SAME(rec::gauge_header::gauge_callback, offsetof(GaugeHeader700, callback));
SAME(rec::gauge_header::host_bytes_700, offsetof(GaugeHeader700, host_tail));
SAME(rec::gauge_header::size_700, sizeof(GaugeHeader700));
SAME(rec::gauge_header::version, offsetof(GaugeHeader610, version));
SAME(rec::gauge_header::name, offsetof(GaugeHeader610, name));
SAME(rec::gauge_header::element_list, offsetof(GaugeHeader610, element_list));
SAME(rec::gauge_header::routines, offsetof(GaugeHeader610, routines));
SAME(rec::gauge_header::default_size, offsetof(GaugeHeader610, default_size));
SAME(rec::gauge_header::host_bytes, offsetof(GaugeHeader610, host));
SAME(rec::gauge_header::size_610, sizeof(GaugeHeader610));
SAME(rec::routine_offset(rec::Routine::query), offsetof(GaugeHeader700, routines.query));
SAME(rec::routine_offset(rec::Routine::install), offsetof(GaugeHeader700, routines.install));
SAME(rec::routine_offset(rec::Routine::initialize), offsetof(GaugeHeader700, routines.initialize));
SAME(rec::routine_offset(rec::Routine::update), offsetof(GaugeHeader700, routines.update));
SAME(rec::routine_offset(rec::Routine::generate), offsetof(GaugeHeader700, routines.generate));
SAME(rec::routine_offset(rec::Routine::draw), offsetof(GaugeHeader700, routines.draw));
SAME(rec::routine_offset(rec::Routine::kill), offsetof(GaugeHeader700, routines.kill));

// ModuleVar
SAME(rec::module_var::id, offsetof(ModuleVar, id));
SAME(rec::module_var::host_words, offsetof(ModuleVar, host_word_1));
SAME(rec::module_var::value, offsetof(ModuleVar, value));
SAME(rec::module_var::previous, offsetof(ModuleVar, previous));
SAME(rec::module_var::size, sizeof(ModuleVar));

// Element header, types and flags
SAME(rec::element::type, offsetof(ElementHeader, type));
SAME(rec::element::bitmap, offsetof(ElementHeader, bitmap));
SAME(rec::element::x, offsetof(ElementHeader, x));
SAME(rec::element::y, offsetof(ElementHeader, y));
SAME(rec::element::host_bytes, offsetof(ElementHeader, host_1));
SAME(rec::element::pivot_x, offsetof(ElementHeader, pivot_x));
SAME(rec::element::pivot_y, offsetof(ElementHeader, pivot_y));
SAME(rec::element::gauge_header, offsetof(ElementHeader, gauge));
SAME(rec::element::host_pointer, offsetof(ElementHeader, host_2));
SAME(rec::element::next_list, offsetof(ElementHeader, next));
SAME(rec::element::failures, offsetof(ElementHeader, failures));
SAME(rec::element::image_flags, offsetof(ElementHeader, image_flags));
SAME(rec::element::reserved, offsetof(ElementHeader, reserved));
SAME(rec::element::size, sizeof(ElementHeader));
SAME(rec::element_type::static_image, element_static_image);
SAME(rec::element_type::needle, element_needle);
SAME(rec::element_type::string, element_string);
SAME(rec::element_type::slider, element_slider);
SAME(rec::element_type::icon, element_icon);
SAME(rec::element_type::sprite, element_sprite);
SAME(rec::image_flag::hidden, image_hidden);

// Static images
SAME(rec::static_image::size_record, offsetof(StaticImageElement610, host_image_record));
SAME(rec::static_image::size_610, sizeof(StaticImageElement610));
SAME(rec::static_image::size_700, sizeof(StaticImageElement700));

// Needles
SAME(rec::needle::source, offsetof(NeedleElement700, source));
SAME(rec::needle::var_callback, offsetof(NeedleElement610, variable_callback));
SAME(rec::needle::var_callback, offsetof(NeedleElement700, variable_callback));
SAME(rec::needle::host_bytes, offsetof(NeedleElement700, host_1));
SAME(rec::needle::word_a, offsetof(NeedleElement700, word_a));
SAME(rec::needle::word_b, offsetof(NeedleElement700, word_b));
SAME(rec::needle::table, offsetof(NeedleElement700, table));
SAME(rec::needle::point_count, offsetof(NeedleElement700, point_count));
SAME(rec::needle::host_after_count, offsetof(NeedleElement700, host_2));
SAME(rec::needle::callback, offsetof(NeedleElement700, callback));
SAME(rec::needle::host_after_callback, offsetof(NeedleElement700, host_3));
SAME(rec::needle::size_700, sizeof(NeedleElement700));
SAME(rec::needle::source, offsetof(NeedleElement610, source));
SAME(rec::needle::table, offsetof(NeedleElement610, table));
SAME(rec::needle::point_count, offsetof(NeedleElement610, point_count));
SAME(rec::needle::size_610, sizeof(NeedleElement610));

// Strings
SAME(rec::string::sources[0], offsetof(StringElement, source_1));
SAME(rec::string::sources[1], offsetof(StringElement, source_2));
SAME(rec::string::sources[2], offsetof(StringElement, source_3));
SAME(rec::string::text_buffer, offsetof(StringElement, text));
SAME(rec::string::box_width, offsetof(StringElement, box_width));
SAME(rec::string::box_height, offsetof(StringElement, box_height));
SAME(rec::string::host_after_box, offsetof(StringElement, host_3));
SAME(rec::string::colours[0], offsetof(StringElement, colour_1));
SAME(rec::string::colours[1], offsetof(StringElement, colour_2));
SAME(rec::string::colours[2], offsetof(StringElement, colour_3));
SAME(rec::string::host_after_colours, offsetof(StringElement, host_4));
SAME(rec::string::font, offsetof(StringElement, font));
SAME(rec::string::font_weight, offsetof(StringElement, font_weight));
SAME(rec::string::charset, offsetof(StringElement, charset));
SAME(rec::string::format_flags, offsetof(StringElement, format_flags));
SAME(rec::string::max_chars, offsetof(StringElement, max_chars));
SAME(rec::string::host_after_max_chars, offsetof(StringElement, host_5));
SAME(rec::string::callback, offsetof(StringElement, callback));
SAME(rec::string::size, sizeof(StringElement));

// Sliders, icons, sprites
SAME(rec::slider::x_source, offsetof(SliderElement, x_source));
SAME(rec::slider::x_callback, offsetof(SliderElement, x_callback));
SAME(rec::slider::x_scale, offsetof(SliderElement, x_scale));
SAME(rec::slider::y_source, offsetof(SliderElement, y_source));
SAME(rec::slider::y_callback, offsetof(SliderElement, y_callback));
SAME(rec::slider::y_scale, offsetof(SliderElement, y_scale));
SAME(rec::slider::host_bytes, offsetof(SliderElement, host_2));
SAME(rec::slider::size, sizeof(SliderElement));
SAME(rec::icon::source, offsetof(IconElement, source));
SAME(rec::icon::callback, offsetof(IconElement, callback));
SAME(rec::icon::image_count, offsetof(IconElement, image_count));
SAME(rec::icon::host_bytes, offsetof(IconElement, host_2));
SAME(rec::icon::size, sizeof(IconElement));
SAME(rec::sprite::sources[0], offsetof(SpriteElement, x));
SAME(rec::sprite::sources[1], offsetof(SpriteElement, y));
SAME(rec::sprite::sources[2], offsetof(SpriteElement, rotation));
SAME(rec::sprite::rotation_source, offsetof(SpriteElement, rotation) + offsetof(SpriteAxis, source));
SAME(rec::sprite::rotation_callback, offsetof(SpriteElement, rotation) + offsetof(SpriteAxis, callback));
SAME(rec::sprite::rotation_scale, offsetof(SpriteElement, rotation) + offsetof(SpriteAxis, scale));
SAME(rec::sprite::image_scale_x, offsetof(SpriteElement, image_scale_x));
SAME(rec::sprite::image_scale_y, offsetof(SpriteElement, image_scale_y));
SAME(rec::sprite::host_bytes, offsetof(SpriteElement, host));
SAME(rec::sprite::size, sizeof(SpriteElement));

// Calibration points, failure records, mouse rectangles
SAME(rec::calibration_point::x, offsetof(NonlinearityPoint, x));
SAME(rec::calibration_point::y, offsetof(NonlinearityPoint, y));
SAME(rec::calibration_point::value, offsetof(NonlinearityPoint, value));
SAME(rec::calibration_point::fourth, offsetof(NonlinearityPoint, fourth));
SAME(rec::calibration_point::size, sizeof(NonlinearityPoint));
SAME(rec::failure_record::key, offsetof(FailureRecord, key));
SAME(rec::failure_record::action, offsetof(FailureRecord, action));
SAME(rec::failure_record::reserved, offsetof(FailureRecord, reserved));
SAME(rec::failure_record::size, sizeof(FailureRecord));
SAME(rec::mouse_rect::kind, offsetof(MouseRect, kind));
SAME(rec::mouse_rect::x, offsetof(MouseRect, x));
SAME(rec::mouse_rect::y, offsetof(MouseRect, y));
SAME(rec::mouse_rect::width, offsetof(MouseRect, width));
SAME(rec::mouse_rect::height, offsetof(MouseRect, height));
SAME(rec::mouse_rect::cursor, offsetof(MouseRect, cursor));
SAME(rec::mouse_rect::help_id, offsetof(MouseRect, help_id));
SAME(rec::mouse_rect::flags, offsetof(MouseRect, mouse_flags));
SAME(rec::mouse_rect::event_id, offsetof(MouseRect, event_id));
SAME(rec::mouse_rect::function, offsetof(MouseRect, function));
SAME(rec::mouse_rect::reserved, offsetof(MouseRect, reserved));
SAME(rec::mouse_rect::size, sizeof(MouseRect));
SAME(rec::mouse_rect::end_of_list, mouse_end);
SAME(rec::mouse_rect::parent, mouse_parent);
SAME(rec::mouse_rect::click_area, mouse_click_area);
SAME(rec::mouse_rect::end_of_parent, mouse_end_of_parent);
SAME(rec::mouse_rect::cursor_increment, cursor_increment);
SAME(rec::mouse_rect::cursor_decrement, cursor_decrement);
SAME(rec::mouse_rect::cursor_toggle, cursor_toggle);
SAME(rec::mouse_rect::repeat, mouse_repeat);

// The panel services the modules call
SAME(host::service::query_elements, panel::query_elements_at);
SAME(host::service::install_elements, panel::install_elements_at);
SAME(host::service::initialize_elements, panel::initialize_elements_at);
SAME(host::service::update_elements, panel::update_elements_at);
SAME(host::service::generate_elements, panel::generate_elements_at);
SAME(host::service::draw_elements, panel::draw_elements_at);
SAME(host::service::kill_elements, panel::kill_elements_at);
SAME(host::service::install_mouse_rects, panel::install_mouse_rects_at);
SAME(host::service::register_mouse_rects, panel::register_mouse_rects_at);
SAME(host::service::unregister_mouse_rects, panel::unregister_mouse_rects_at);
SAME(host::service::send_key_event, panel::send_key_event_at);
SAME(host::service::init_module_var, panel::init_module_var_at);
SAME(host::service::refresh_module_var, panel::refresh_module_var_at);

#undef SAME

}  // namespace
