#pragma once
// Key presses scheduled from the environment, for tests that run the whole program as a
// child process on a virtual display, where no user can click.
//
//   QX4470_TEST_KEY_PRESSES="Enter_BitBtn:1500,F1_BitBtn:3000"
//
// clicks the main window's button of that object name once, the given milliseconds
// after the start, through the button's own click: the same path as an operator's
// click, nothing the operator could not do. Unset, it does nothing. An entry that is not
// NAME:MILLISECONDS, or names no button of the window, is said on stderr and skipped.

class QWidget;

namespace qx::app {

inline constexpr const char* kTestKeyPressesVariable = "QX4470_TEST_KEY_PRESSES";

void ScheduleTestKeyPresses(QWidget& window);

}  // namespace qx::app
