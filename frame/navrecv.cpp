// Module navrecv: the navigation indicators, listed for the host in this order.
#include "frame/linkage.h"

extern GaugeHeader700 ki204_header;
extern GaugeHeader700 ki203_header;
extern GaugeHeader700 ki227_header;
extern GaugeHeader700 ki229_header;

extern "C" {
constinit ModuleLinkage<4> Linkage = module_linkage(&ki204_header, &ki203_header, &ki227_header, &ki229_header);
}
