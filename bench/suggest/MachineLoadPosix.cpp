/*
 * Asks getloadavg() for the one-minute average alone; a failure gives -1.
 */
#include "ReportTexts.h"

#include <cstdlib>

namespace suggestbench {

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace suggestbench
