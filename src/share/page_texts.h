#pragma once
// The texts the live view's page shows, in English as the page writes them. The page shows
// them in the desk's interface language: the desk looks each one up in its one table of
// texts and hands the page the result (LiveShare::SetLanguage), so their Russian lives
// where every other text's does.

namespace qx::share {

inline constexpr const char* kPageTexts[] = {
    "QX4470 live view",
    "Connecting...",
    "Live",
    "Connection lost: trying again",
    "No unit connected",
    "%1 frames/s",
    "Scale",
    "Fit",
    "Replay: %1, %2",
    "No live picture",
    "No live picture since %1",
    "This link is not valid (sharing was stopped or started again): ask for a new link",
    "The live view already has as many viewers as it takes: try again later",
    "The live view closed the connection",
    "Keys: the instrument's keys, or the PC keys in their tool tips",
    "Calibration",
    "Test",
    "Memory",
    "Help",
    "Escape",
    "Enter",
    "Keyboard: %1",
    "The desk's own picture is held (\"Dinamic View\" is off); this page stays live",
};

}  // namespace qx::share
