#include "frame/element_flags.h"

namespace {

// Walks from the root on every call; nothing is cached, so the chain as it
// stands is what counts. Returns null if the chain ends first.
inline ElementHeader* element_at(ElementHeader* root, uint32_t index) {
  ElementHeader* element = root;
  // Counting the steps down and taking two per turn leaves one test of the
  // count for every two elements: about seven instructions a step.
#pragma GCC unroll 2
  for (; index != 0; --index) {
    if (element->next == nullptr || element->next[0] == nullptr) return nullptr;
    element = element->next[0];
  }
  return element;
}

}  // namespace

void set_element_flags(ElementHeader* root, uint32_t index, uint32_t mask) {
  if (ElementHeader* element = element_at(root, index)) element->image_flags |= mask;
}

void clear_element_flags(ElementHeader* root, uint32_t index, uint32_t mask) {
  if (ElementHeader* element = element_at(root, index)) element->image_flags &= ~mask;
}

// The walk is inlined into these loops, so a group costs one call; each
// element is still walked to from the root.
void set_element_flags(ElementHeader* root, std::span<const uint32_t> indexes, uint32_t mask) {
  for (uint32_t index : indexes) {
    if (ElementHeader* element = element_at(root, index)) element->image_flags |= mask;
  }
}

void clear_element_flags(ElementHeader* root, std::span<const uint32_t> indexes, uint32_t mask) {
  for (uint32_t index : indexes) {
    if (ElementHeader* element = element_at(root, index)) element->image_flags &= ~mask;
  }
}
