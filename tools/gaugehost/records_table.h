#pragma once
#include <ostream>
#include <string>

#include "host/panel_host.h"

// Prints a gauge's records as the host reads them: header, element chain,
// calibration tables, failure lists and mouse rectangles.
void print_records(host::PanelHost& host, const std::string& gauge, std::ostream& out);
