/*
 * Turns text into pieces, one for each character as shown: printable ASCII and well-formed UTF-8
 * sequences pass as they are, and every other byte becomes a \xNN escape. PrintableExcerpt then
 * splits the pieces into runs at spaces, cuts each over-long run in its middle and cuts the whole
 * the same way, counting pieces, not bytes.
 */
#include "record/printable_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qx::record {

namespace {

std::string Escaped(std::uint8_t byte) {
  char text[5];
  // Five bytes: the backslash, the x, two hex digits and the terminator.
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t low = 0;
  // Leads C0, C1 and F5 up are refused here; low turns away overlong three- and four-byte forms
  // further down.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, low = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  // 0x7F >> length keeps the lead's payload bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29
  // = 0xE9.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C1 controls are controls too.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

// The text as shown, one piece a character.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      out.push_back(byte < 0x20 || byte == 0x7F ? Escaped(byte) : std::string(1, static_cast<char>(byte)));
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) {
      out.push_back(Escaped(byte));
      ++at;
      continue;
    }
    out.emplace_back(text.substr(at, length));
    at += length;
  }
  return out;
}

// Keeps the start and the end of `pieces`, `keep` in all, with a mark of what went.
std::vector<std::string> CutMiddle(const std::vector<std::string>& pieces, std::size_t keep) {
  // Two thirds go to the start: a keep of 160 gives a head of 106 and a tail of 54. Callers pass
  // only lists longer than keep, so the count left out is above zero.
  const std::size_t head = keep * 2 / 3;
  const std::size_t tail = keep - head;
  std::vector<std::string> out(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(head));
  out.push_back("...(" + std::to_string(pieces.size() - head - tail) + " characters left out)...");
  out.insert(out.end(), pieces.end() - static_cast<std::ptrdiff_t>(tail), pieces.end());
  return out;
}

}  // namespace

std::string PrintableExcerpt(std::string_view text, std::size_t longestRun, std::size_t longestText) {
  const std::vector<std::string> characters = Characters(text);
  std::vector<std::string> shown;
  std::vector<std::string> run;
  const auto endRun = [&] {
    if (run.size() > longestRun) run = CutMiddle(run, longestRun);
    shown.insert(shown.end(), run.begin(), run.end());
    run.clear();
  };
  for (const std::string& c : characters) {
    // Only an ASCII space ends a run, and the spaces count toward longestText.
    if (c == " ") {
      endRun();
      shown.push_back(c);
    } else {
      run.push_back(c);
    }
  }
  endRun();
  // The mark that each cut adds is one piece, so a cut result holds keep + 1 pieces.
  if (shown.size() > longestText) shown = CutMiddle(shown, longestText);
  std::string out;
  for (const std::string& c : shown) out += c;
  return out;
}

}  // namespace qx::record
