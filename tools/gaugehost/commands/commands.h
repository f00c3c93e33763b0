#pragma once
// The commands of gaugehost, one file each (commands/NAME.cpp holds
// cmd_NAME); main.cpp's table names each with its help. Each takes the
// arguments after its name and returns the exit status; it throws
// UsageError for a mistake on the command line and any other error as one
// line.
#include "tools/gaugehost/common/cli.h"

namespace gaugehost {

int cmd_list(const Args& args);
int cmd_records(const Args& args);
int cmd_render(const Args& args);
int cmd_play(const Args& args);
int cmd_soak(const Args& args);
int cmd_bench(const Args& args);
int cmd_serve(const Args& args);
int cmd_record(const Args& args);

}  // namespace gaugehost
