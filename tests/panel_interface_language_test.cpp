// The interface language: one lookup for every text, in the language of the moment, and
// one notification, Qt's QEvent::LanguageChange, which reaches every window, each
// window's children, and the objects that follow a widget for as long as they live.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <memory>

#include "ui/interface_language.h"

namespace {

using qx::app::InterfaceLanguage;

// Switches and delivers at once the change Qt posts to the windows.
void SwitchLanguageNow(InterfaceLanguage language) {
  qx::app::SwitchInterfaceLanguage(language);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

class InterfaceLanguageTest : public ::testing::Test {
 protected:
  void TearDown() override { SwitchLanguageNow(InterfaceLanguage::English); }
};

struct Lookup {
  const char* english;
  const char* russian;
};

const Lookup kLookups[] = {
    {"Dinamic View", "Вывод картинки"},  // one of the main window's sixteen
    {"No live picture since %1", "Нет живой картинки с %1"},
    {"Escape", "Отмена"},  // two texts may share their Russian
    {"Cancel", "Отмена"},
    {"Restart", "Restart"},  // a text without a row keeps its one text
};

TEST_F(InterfaceLanguageTest, EveryTextIsLookedUpInTheCurrentLanguage) {
  EXPECT_EQ(qx::app::CurrentInterfaceLanguage(), InterfaceLanguage::English);
  for (InterfaceLanguage language :
       {InterfaceLanguage::Russian, InterfaceLanguage::English, InterfaceLanguage::Russian}) {
    SwitchLanguageNow(language);
    ASSERT_EQ(qx::app::CurrentInterfaceLanguage(), language);
    const bool russian = language == InterfaceLanguage::Russian;
    for (const Lookup& l : kLookups)
      EXPECT_EQ(qx::app::InterfaceText(l.english), QString::fromUtf8(russian ? l.russian : l.english)) << l.english;
    // Qt's own texts (its dialogs' labels, the standard buttons) follow through Qt's own
    // translations.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"),
              russian ? QString::fromUtf16(u"&Да") : QStringLiteral("&Yes"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
              russian ? QString::fromUtf16(u"Перейти к:") : QStringLiteral("Look in:"));
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::No)->text(), russian ? QString::fromUtf16(u"&Нет") : QStringLiteral("&No"));
  }
}

TEST_F(InterfaceLanguageTest, ObjectsFollowThroughTheirWidgetWhileTheyLive) {
  QWidget window;
  auto* child = new QWidget(&window);
  QObject follower;
  int followerCalls = 0;
  qx::app::RetranslateOnLanguageChange(*child, follower, [&] { ++followerCalls; });
  int goneCalls = 0;
  auto gone = std::make_unique<QObject>();
  qx::app::RetranslateOnLanguageChange(window, *gone, [&] { ++goneCalls; });
  gone.reset();
  EXPECT_EQ(followerCalls, 0) << "not called when it starts following";

  SwitchLanguageNow(InterfaceLanguage::Russian);
  EXPECT_EQ(followerCalls, 1) << "the window passes the change on to its children";
  SwitchLanguageNow(InterfaceLanguage::Russian);
  EXPECT_EQ(followerCalls, 1) << "a switch to the current language sends nothing";
  SwitchLanguageNow(InterfaceLanguage::English);
  EXPECT_EQ(followerCalls, 2);
  EXPECT_EQ(goneCalls, 0) << "an object that has gone is not called";
}

}  // namespace
