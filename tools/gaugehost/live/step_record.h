#pragma once
// How a live bench writes down what a person does, as steps of the step
// language (host/steps.h) that run again to the same state.
#include <vector>

#include "host/steps.h"

namespace gaugehost {

// A set, which replaces a set of the same variable among the trailing sets:
// with no frame or click between them, only the last value is ever read.
void append_set(std::vector<host::Step>& steps, const host::Step& set);
// One more frame of every gauge: counted by a trailing `frames N`.
void append_frame(std::vector<host::Step>& steps);

}  // namespace gaugehost
