/*
 * Defines lcSim, the category that the "qx.sim" logging rules switch on.
 */
#include "sim/sim_log.h"

namespace qx::sim {
Q_LOGGING_CATEGORY(lcSim, "qx.sim")
}
