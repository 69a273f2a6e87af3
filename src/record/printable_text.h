#pragma once
// Text from outside (a file name, an argument, a line a capture holds) made fit for a
// terminal or a log: control characters and bytes that are not UTF-8 are shown as
// \xNN escapes, so nothing can move the cursor, ring or change the terminal's colours;
// a run of more than `longestRun` characters without a space is cut in its middle, and
// the whole to about `longestText` characters, so a line of megabytes shows as a short
// excerpt that still says where it starts and ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::record {

inline constexpr std::size_t kLongestRun = 160;
inline constexpr std::size_t kLongestText = 600;

std::string PrintableExcerpt(std::string_view text, std::size_t longestRun = kLongestRun,
                             std::size_t longestText = kLongestText);

}  // namespace qx::record
