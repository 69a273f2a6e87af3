#include <QApplication>
#include <gtest/gtest.h>

// Widgets need an application object; tests run it headless (QT_QPA_PLATFORM=offscreen
// is set by CTest, and here as a fallback for a test program started by hand).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QX_TEST_PLATFORM);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A program whose every test was skipped (a tool or a kernel feature missing) proved
  // nothing: CTest shows it as skipped (SKIP_RETURN_CODE), not as passed.
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return 77;
  return result;
}
