#pragma once
// Building a version-700 gauge's element chain at compile time, one line per
// element. A ChainContext carries what every element of one gauge shares: its
// header, its next lists and its failure list. The next lists live in one
// ChainLinks record, two entries per element (the next element, then 0), so
// element n's next list is entries[2n]; the last element has none.
//
// Each element line names its chain index, which fixes its next list, and
// the ChainLinks record is filled from one list of the whole chain in order.
// The index travels in the element's type, so the build stops when a line's
// index and the element's place in that list disagree, or when the list does
// not name every element of the chain's length once.
#include "frame/records.h"

#include <span>
#include <utility>

// Whether an element carries the gauge's failure list.
enum FailureList : bool { no_failures = false, with_failures = true };

// A needle without a calibration table: no table, point count 0.
constexpr std::span<NonlinearityPoint> no_table{};

// The next lists of a chain of Length elements.
template <uint32_t Length>
struct ChainLinks {
  ElementHeader* entries[2 * (Length - 1)];
};

// An element record with its chain index. Adds nothing to the record's bytes.
template <typename Record, uint32_t Index>
struct ChainElement : Record {
  static constexpr uint32_t index = Index;
};

// Instantiated for each place of a chain's list with the index of the
// element named there; the diagnostic names both.
template <size_t Place, uint32_t Index>
struct ChainPlace {
  static_assert(Place == Index, "an element's chain index differs from its place in the chain's list");
  static constexpr bool checked = true;
};

template <typename... Elements, size_t... Places>
constexpr bool chain_in_order(std::index_sequence<Places...>) {
  return (ChainPlace<Places, Elements::index>::checked && ...);
}

template <uint32_t Length>
struct ChainContext {
  const void* gauge;
  ChainLinks<Length>& links;
  FailureRecord* failures;  // the gauge's list, for the elements that carry it

  // The next lists in chain order, from the whole chain, root first.
  template <typename... Elements>
  constexpr ChainLinks<Length> order(Elements&... elements) const {
    static_assert(sizeof...(Elements) == Length, "the chain's list names each of its elements once");
    static_assert(chain_in_order<Elements...>(std::index_sequence_for<Elements...>{}));
    ElementHeader* const chain[] = {&elements.header...};
    ChainLinks<Length> next_lists{};
    for (uint32_t index = 0; index + 1 < Length; ++index) next_lists.entries[2 * index] = chain[index + 1];
    return next_lists;
  }

  constexpr ElementHeader* const* next(uint32_t index) const {
    return index + 1 < Length ? links.entries + 2 * index : nullptr;
  }
  constexpr ElementHeader header(uint32_t index, ElementType type, int32_t bitmap, ElementPlacement at,
                                 ElementPlacement pivot, uint32_t flags, FailureList failure_list) const {
    FailureRecord* carried = failure_list == with_failures ? failures : nullptr;
    return element_header(type, bitmap, at, pivot, gauge, next(index), carried, flags);
  }

  template <uint32_t Index>
  constexpr ChainElement<StaticImageElement700, Index> static_image(int32_t bitmap, ElementPlacement at,
                                                                    uint32_t flags) const {
    return {{header(Index, element_static_image, bitmap, at, {0, 0}, flags, no_failures)}};
  }

  // A needle that the host turns by the value its element callback returns:
  // through its calibration table, or without one (no_table) by the value in
  // the host's own unit.
  template <uint32_t Index>
  constexpr ChainElement<NeedleElement700, Index> needle(int32_t bitmap, ElementPlacement at, ElementPlacement pivot,
                                                         uint32_t flags, std::span<NonlinearityPoint> table,
                                                         uint32_t source_var, ElementCallback callback) const {
    NeedleElement700 needle{header(Index, element_needle, bitmap, at, pivot, flags, no_failures)};
    needle.source = module_var(source_var);
    needle.table = table.data();
    needle.point_count = uint32_t(table.size());
    needle.callback = callback;
    return {needle};
  }

  // A text box whose element callback writes up to max_chars characters.
  template <uint32_t Index>
  constexpr ChainElement<StringElement, Index> string(ElementPlacement at, int32_t box_width, int32_t box_height,
                                                      uint32_t max_chars, uint32_t flags, FailureList failure_list,
                                                      ElementCallback callback) const {
    StringElement text{header(Index, element_string, -1, at, {0, 0}, flags, failure_list)};
    text.box_width = box_width;
    text.box_height = box_height;
    text.colour_1 = 0x00FFFFFF;  // white
    text.colour_2 = 0x00000000;  // black
    text.colour_3 = 0x0000FFFF;  // yellow
    const char face[] = "ARIAL";
    for (unsigned i = 0; i < sizeof face; ++i) text.font[i] = face[i];
    text.font_weight = 400;
    text.charset = 1;
    text.format_flags = 0x25;  // centred horizontally and vertically, single line
    text.max_chars = max_chars;
    text.callback = callback;
    return {text};
  }

  template <uint32_t Index>
  constexpr ChainElement<IconElement, Index> icon(int32_t bitmap, ElementPlacement at, uint32_t flags,
                                                  FailureList failure_list) const {
    IconElement icon{header(Index, element_icon, bitmap, at, {0, 0}, flags, failure_list)};
    icon.image_count = 1;
    return {icon};
  }

  // A slider moved by variable x_var along x and y_var along y, each times
  // its scale; an axis with variable 0 has scale 0.
  template <uint32_t Index>
  constexpr ChainElement<SliderElement, Index> slider(int32_t bitmap, ElementPlacement at, uint32_t flags,
                                                      FailureList failure_list, uint32_t x_var, double x_scale,
                                                      uint32_t y_var, double y_scale) const {
    SliderElement slider{header(Index, element_slider, bitmap, at, {0, 0}, flags, failure_list)};
    slider.x_source = module_var(x_var);
    slider.x_scale = x_scale;
    slider.y_source = module_var(y_var);
    slider.y_scale = y_scale;
    return {slider};
  }

  // A sprite turned about its turning point on the face by rotation_var times
  // rotation_scale.
  template <uint32_t Index>
  constexpr ChainElement<SpriteElement, Index> sprite(int32_t bitmap, ElementPlacement at,
                                                      ElementPlacement turning_point, uint32_t flags,
                                                      FailureList failure_list, uint32_t rotation_var,
                                                      double rotation_scale) const {
    SpriteElement sprite{header(Index, element_sprite, bitmap, at, turning_point, flags, failure_list)};
    sprite.rotation.source = module_var(rotation_var);
    sprite.rotation.scale = rotation_scale;
    sprite.image_scale_x = 1.0f;
    sprite.image_scale_y = 1.0f;
    return {sprite};
  }
};
