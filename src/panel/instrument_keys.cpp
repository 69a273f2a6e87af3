/*
 * Turns a panel row's PC key codes into key sequences, skipping zero entries.
 */
#include "panel/instrument_keys.h"

namespace qx::app {

QList<QKeySequence> PcKeysOf(const PanelKey& row) {
  QList<QKeySequence> keys;
  for (int pcKey : row.key().pcKeys)
    if (pcKey != 0) keys << QKeySequence(pcKey);
  return keys;
}

}  // namespace qx::app
