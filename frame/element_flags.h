#pragma once
// Hiding and showing elements of a gauge by chain index: the root is index
// 0, the element in its next list index 1, and so on. Every call walks the
// chain from the root; nothing is cached, so the chain as it stands is what
// counts.
#include "frame/records.h"

#include <span>

// ORs mask into the image flags of element `index`; an index past the end of
// the chain changes nothing.
void set_element_flags(ElementHeader* root, uint32_t index, uint32_t mask);
// Clears mask's bits in the image flags of element `index`.
void clear_element_flags(ElementHeader* root, uint32_t index, uint32_t mask);

inline void hide_element(ElementHeader* root, uint32_t index) { set_element_flags(root, index, image_hidden); }
inline void show_element(ElementHeader* root, uint32_t index) { clear_element_flags(root, index, image_hidden); }

// Groups of elements, each walked to from the root, in list order.
// Hides every element of `indexes`.
void hide_elements(ElementHeader* root, std::span<const uint32_t> indexes);
// Hides every element of `hidden`, then shows every element of `shown`: the
// switch from one set of elements to another.
void switch_elements(ElementHeader* root, std::span<const uint32_t> hidden, std::span<const uint32_t> shown);
