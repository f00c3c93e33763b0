#include "frame/element_flags.h"

namespace {

// One step along the chain: the first entry of the element's next list, or
// null where the chain ends (no next list, or a first entry of 0).
inline ElementHeader* next_element(ElementHeader* element) {
  return element->next == nullptr ? nullptr : element->next[0];
}

// Walks from the root on every call; nothing is cached, so the chain as it
// stands is what counts. Returns null if the chain ends first.
inline ElementHeader* element_at(ElementHeader* root, uint32_t index) {
  ElementHeader* element = root;
  // An odd step first, then two steps a turn: the count is tested once for
  // every two elements, about seven instructions a step.
  if (index % 2 != 0) {
    element = next_element(element);
    if (element == nullptr) return nullptr;
  }
  for (uint32_t pairs = index / 2; pairs != 0; --pairs) {
    element = next_element(element);
    if (element == nullptr) return nullptr;
    element = next_element(element);
    if (element == nullptr) return nullptr;
  }
  return element;
}

// A group of elements, one walk from the root for each index, in list order.
// The walk is inlined into these loops, so a group costs no call per element;
// a single element is a group of one.
inline void set_flags_of(ElementHeader* root, std::span<const uint32_t> indexes, uint32_t mask) {
  for (uint32_t index : indexes) {
    if (ElementHeader* element = element_at(root, index)) element->image_flags |= mask;
  }
}

inline void clear_flags_of(ElementHeader* root, std::span<const uint32_t> indexes, uint32_t mask) {
  for (uint32_t index : indexes) {
    if (ElementHeader* element = element_at(root, index)) element->image_flags &= ~mask;
  }
}

}  // namespace

void set_element_flags(ElementHeader* root, uint32_t index, uint32_t mask) {
  set_flags_of(root, {&index, 1}, mask);
}

void clear_element_flags(ElementHeader* root, uint32_t index, uint32_t mask) {
  clear_flags_of(root, {&index, 1}, mask);
}

void hide_elements(ElementHeader* root, std::span<const uint32_t> indexes) {
  set_flags_of(root, indexes, image_hidden);
}

void switch_elements(ElementHeader* root, std::span<const uint32_t> hidden, std::span<const uint32_t> shown) {
  set_flags_of(root, hidden, image_hidden);
  clear_flags_of(root, shown, image_hidden);
}
