/*
 * Cuts steps into pieces and runs them up to the next panel frame. run_frame() resumes the step at
 * next_ where frames_done_ and pressed_ left it, and advance() moves to the next step and clears
 * both marks.
 */
#include "tools/gaugehost/live/paced_steps.h"

namespace gaugehost {

using host::Step;

bool PacedSteps::Piece::is_frame() const {
  if (kind != Kind::step) return kind == Kind::held_frame;
  return step.kind == Step::Kind::frames || step.kind == Step::Kind::frame;
}

void PacedSteps::advance() {
  ++next_;
  frames_done_ = 0;
  pressed_ = false;
}

bool PacedSteps::run_frame(const std::function<bool(const Piece&)>& run) {
  while (!done()) {
    const Step& s = steps_[next_];
    switch (s.kind) {
      case Step::Kind::frames:
        // A count of 0 runs nothing and breaks to the advance() below, so the next step starts in
        // the same call.
        if (frames_done_ >= s.count) break;
        run({Piece::Kind::step, Step::frames(1)});
        if (++frames_done_ >= s.count) advance();
        return !done();
      case Step::Kind::sweep:
        if (frames_done_ >= s.count) break;
        // A sweep of count 3 takes three calls, setting sweep_value(0), then (1), then (2), with
        // one frame after each set.
        run({Piece::Kind::step, Step::set_number(s.id, s.sweep_value(frames_done_))});
        run({Piece::Kind::step, Step::frames(1)});
        if (++frames_done_ >= s.count) advance();
        return !done();
      case Step::Kind::click: {
        if (!pressed_) {
          pressed_ = true;
          // A press that no click area took leaves the switch, which skips the held frames.
          if (!run({Piece::Kind::press, Step::click(s.gauge, s.x, s.y)})) break;
        }
        if (frames_done_ >= s.hold) break;
        run({Piece::Kind::held_frame, Step::click(s.gauge, s.x, s.y)});
        if (++frames_done_ >= s.hold) advance();
        return !done();
      }
      default: {
        const Piece piece{Piece::Kind::step, s};
        run(piece);
        advance();
        if (piece.is_frame()) return !done();
        continue;
      }
    }
    advance();  // a step with no frames left
  }
  return false;
}

}  // namespace gaugehost
