#pragma once
// The host's clock: gauges run frame by frame, 60 frames to the second (a
// screen's rate). The live bench runs frames at this pace, a held knob's
// repeat counts them (module/gauge_calls.h), and an animation of a run
// lasts as long as its frames take at this rate.
#include <chrono>
#include <ratio>

namespace host {

constexpr int frames_per_second = 60;

// One frame's time, to the nearest microsecond (16,667).
constexpr std::chrono::microseconds frame_interval = std::chrono::round<std::chrono::microseconds>(
    std::chrono::duration<long long, std::ratio<1, frames_per_second>>{1});

}  // namespace host
