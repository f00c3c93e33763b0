#include "tools/gaugehost/live/access.h"

namespace gaugehost {

AccessAnswer check_access(const Access&, const RequestFacts&) { return {}; }

}  // namespace gaugehost
