#include <QApplication>
#include <gtest/gtest.h>

// Widgets need an application object; tests run it headless (QT_QPA_PLATFORM=offscreen
// is set by CTest, and here as a fallback for a test program started by hand).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QX_TEST_PLATFORM);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
