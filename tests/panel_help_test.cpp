// The Help menu: the keyboard map drawn from the key table, where the manual is, and the
// About box with the version; each box closes with its own Enter or Escape, and all of it
// follows the interface language.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "panel/help_texts.h"
#include "panel/instrument_keys.h"
#include "panel/main_form.h"
#include "panel_test_support.h"
#include "ui/interface_language.h"

namespace qx::app {
namespace {

class HelpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SwitchInterfaceLanguage(InterfaceLanguage::English);
    QCoreApplication::processEvents();
  }
};

TEST_F(HelpTest, TheKeyboardMapIsTheKeyTable) {
  for (InterfaceLanguage language : {InterfaceLanguage::English, InterfaceLanguage::Russian}) {
    SwitchInterfaceLanguage(language);
    const QString map = KeyboardMapHtml();
    int listed = 0;
    for (const PanelKey& key : kPanelKeys) {
      const QList<QKeySequence> pcKeys = PcKeysOf(key);
      if (pcKeys.isEmpty()) continue;
      ++listed;
      EXPECT_TRUE(map.contains(InterfaceText(key.title).toHtmlEscaped())) << key.control;
      for (const QKeySequence& pcKey : pcKeys)
        EXPECT_TRUE(map.contains(pcKey.toString(QKeySequence::NativeText).toHtmlEscaped())) << key.control;
    }
    EXPECT_EQ(listed, 12);
  }
  EXPECT_TRUE(KeyboardMapHtml().contains(QString::fromUtf16(u"Стрелка вверх")));
}

// Each entry opens its box; the box's own Escape or Enter closes it, and nothing of it
// reaches the instrument.
TEST_F(HelpTest, TheHelpMenusBoxesCloseWithTheirOwnKeys) {
  TMainForm form;
  int keys = 0;
  QObject::connect(&form, &TMainForm::KeyPressed, [&keys] { ++keys; });
  ASSERT_TRUE(qx::test::ShowActive(&form));
  struct Case {
    const char* entry;
    Qt::Key closing;
    QString says;
  };
  const Case cases[] = {
      {"AboutMenu", Qt::Key_Escape, QStringLiteral("Version " QX4470_VERSION)},
      {"KeyboardMapMenu", Qt::Key_Return, QStringLiteral("Previous screen (left triangle)")},
      {"ManualMenu", Qt::Key_Escape, QStringLiteral("man qx4470")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    QString text;
    bool closed = false;
    QTimer::singleShot(0, [&] {
      qx::test::SpinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      QTest::keyClick(box, c.closing);
      closed = true;
    });
    form.findChild<QAction*>(c.entry)->trigger();  // returns when the box has closed
    EXPECT_TRUE(closed);
    EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
  }
  EXPECT_EQ(keys, 0);
}

// The keyboard map's text as its box shows it, opened from the Help menu.
QString ShownKeyboardMap(TMainForm& form) {
  QString text;
  QTimer::singleShot(0, [&] {
    qx::test::SpinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  form.findChild<QAction*>("KeyboardMapMenu")->trigger();
  return text;
}

// An add-on's shortcut (Mark's Ctrl+J, Record's Ctrl+R) is in the map with the text its
// action has when the map is shown, and goes when the add-on's action goes.
TEST_F(HelpTest, TheKeyboardMapListsTheKeysAddOnsGive) {
  TMainForm form;
  ASSERT_TRUE(qx::test::ShowActive(&form));
  auto* mark = new QAction(QStringLiteral("&Mark..."), &form);
  mark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  auto* unbound = new QAction(QStringLiteral("Journal report..."), &form);
  form.AddToKeyboardMap(mark);
  form.AddToKeyboardMap(unbound);  // no shortcut: no line

  const QString ctrlJ = QKeySequence(Qt::CTRL | Qt::Key_J).toString(QKeySequence::NativeText);
  QString map = ShownKeyboardMap(form);
  EXPECT_TRUE(map.contains(QStringLiteral("<b>%1</b></td><td>&nbsp;&nbsp;</td><td>Mark</td>").arg(ctrlJ)))
      << map.toStdString();
  EXPECT_FALSE(map.contains(QStringLiteral("Journal report"))) << map.toStdString();
  // The window's own keys come first.
  EXPECT_LT(map.indexOf(QStringLiteral("Snapshot")), map.indexOf(ctrlJ));

  form.RussainMenuClick();
  mark->setText(QString::fromUtf16(u"Отметка"));  // as the add-on retranslates it
  map = ShownKeyboardMap(form);
  EXPECT_TRUE(map.contains(QString::fromUtf16(u"Отметка"))) << map.toStdString();
  EXPECT_TRUE(map.contains(QString::fromUtf16(u"Клавиши окна:"))) << map.toStdString();

  delete mark;
  map = ShownKeyboardMap(form);
  EXPECT_FALSE(map.contains(ctrlJ)) << map.toStdString();
}

TEST_F(HelpTest, TheMenuFollowsTheLanguage) {
  TMainForm form;
  auto* help = form.findChild<QMenu*>("HelpMenu");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->title(), QStringLiteral("Help"));
  EXPECT_EQ(form.findChild<QAction*>("AboutMenu")->text(), QStringLiteral("About QX4470..."));
  form.RussainMenuClick();
  EXPECT_EQ(help->title(), QString::fromUtf16(u"Помощь"));
  EXPECT_EQ(form.findChild<QAction*>("KeyboardMapMenu")->text(), QString::fromUtf16(u"Клавиатура..."));
  EXPECT_EQ(form.findChild<QAction*>("AboutMenu")->text(), QString::fromUtf16(u"О программе QX4470..."));
  EXPECT_TRUE(AboutHtml().contains(QString::fromUtf16(u"Версия " QX4470_VERSION)));
}

}  // namespace
}  // namespace qx::app
