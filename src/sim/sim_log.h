#pragma once
// Diagnostics of the simulated unit and instrument: QT_LOGGING_RULES="qx.sim.debug=true".

#include <QLoggingCategory>

namespace qx::sim {
Q_DECLARE_LOGGING_CATEGORY(lcSim)
}
