#pragma once
// The commands of gaugehost, one file each: commands/NAME.cpp holds
// cmd_NAME, which main.cpp's table names in the command's row; the build
// declares every such function in command_functions.h. Each takes what the
// dispatcher read and set up by its row (common/command.h) and returns the
// exit status; it throws UsageError for a mistake on the command line and
// any other error as one line.
#include "command_functions.h"
#include "tools/gaugehost/common/command.h"

namespace gaugehost {

// The rows of render and play, kept with them because the tests run these
// two in-process; main.cpp's table holds them as they are.
extern const Command render_command;
extern const Command play_command;
// render and play as `gaugehost render ARGS` runs them.
int cmd_render(const Args& args);
int cmd_play(const Args& args);

}  // namespace gaugehost
