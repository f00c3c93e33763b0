#pragma once
// Hiding and showing elements of a gauge by chain index: the root is index
// 0, the element in its next list index 1, and so on.
#include "frame/records.h"

// ORs mask into the image flags of element `index`; an index past the end of
// the chain changes nothing.
void set_element_flags(ElementHeader* root, uint32_t index, uint32_t mask);
// Clears mask's bits in the image flags of element `index`.
void clear_element_flags(ElementHeader* root, uint32_t index, uint32_t mask);

inline void hide_element(ElementHeader* root, uint32_t index) { set_element_flags(root, index, image_hidden); }
inline void show_element(ElementHeader* root, uint32_t index) { clear_element_flags(root, index, image_hidden); }
