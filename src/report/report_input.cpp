/*
 * Counts a report's entries for its summary, and chooses whether an entry's picture is drawn at
 * twice or once its size.
 */
#include "report/report_input.h"

#include <algorithm>

namespace qx::report {

ReportSummary Summarise(const ReportInput& input) {
  ReportSummary summary;
  summary.byVerdict.assign(std::size(kVerdictsInOrder), 0);
  for (const journal::Entry& entry : input.entries) {
    if (entry.removed) {
      ++summary.removed;
      continue;
    }
    ++summary.shown;
    if (entry.afterSignature) ++summary.changedAfterSignature;
    const auto* verdict = std::find(std::begin(kVerdictsInOrder), std::end(kVerdictsInOrder), entry.content.verdict);
    // The pointer difference is the verdict's place in kVerdictsInOrder, so byVerdict keeps that
    // order. A verdict missing from the array still counts as shown, under no verdict.
    if (verdict != std::end(kVerdictsInOrder)) ++summary.byVerdict[static_cast<std::size_t>(verdict - kVerdictsInOrder)];
  }
  return summary;
}

// For example, a picture 300 pixels wide in a width of 700 gives 2, since 600 fits, while in a
// width of 500 it gives 1.
int PictureScale(const QSize& picture, double width) { return 2.0 * picture.width() <= width ? 2 : 1; }

}  // namespace qx::report
