// The instrument's keys on the front panel: each sends its own command pair through the
// link hook, stays disabled for the length of the send and is usable again afterwards,
// from the mouse and from the PC keyboard alike.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>
#include <vector>

#include "panel/instrument_keys.h"
#include "panel/main_form.h"
#include "link/protocol.h"
#include "panel_test_support.h"

namespace {

using namespace qx::wire;

struct Sent {
  std::uint16_t command;
  std::uint16_t data;
  bool senderEnabled;  // the sending key's state while the send runs
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << std::hex << "{" << s.command << ", " << s.data << ", enabled " << s.senderEnabled << "}";
}

// A main window whose link hook records every command, and which key was being sent.
class PanelKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>();
    // What the window asks for, turned into command pairs as the link session sends them.
    QObject::connect(form.get(), &TMainForm::KeyPressed, [this](std::uint16_t keyBit) {
      const CommandPair pair = KeyPressCommand(keyBit);
      Send(pair.command, pair.data);
    });
    QObject::connect(form.get(), &TMainForm::RestartPressed, [this] { Send(kCommandRestart, 0); });
    QObject::connect(form.get(), &TMainForm::KeyLockPressed,
                     [this](bool locked) { Send(locked ? kCommandLockKeys : kCommandUnlockKeys, 0); });
    QObject::connect(form.get(), &TMainForm::FormClosing, [this] { ++cancels; });
    QObject::connect(form.get(), &TMainForm::LinkWindowRequested, [this] { ++linkWindowShown; });
    ASSERT_TRUE(qx::test::ShowActive(form.get()));
  }
  template <class T = QAbstractButton>
  T* button(const char* name) {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  void Send(std::uint16_t command, std::uint16_t data) {
    if (failing) throw std::runtime_error("unit gone");
    sent.push_back({command, data, sender && sender->isEnabled()});
  }

  std::unique_ptr<TMainForm> form;
  bool failing = false;
  std::vector<Sent> sent;
  QAbstractButton* sender = nullptr;
  int cancels = 0;
  int linkWindowShown = 0;
};

struct KeyCase {
  const char* name;
  std::uint16_t command;
  std::uint16_t data;
};

// The bits belong to the controls, not to the labels printed above them.
const KeyCase kKeys[] = {
    {"Enter_BitBtn", kCommandKey, 0x0001},       {"F4_BitBtn", kCommandKey, 0x0002},
    {"Down_BitBtn", kCommandKey, 0x0004},        {"Left_BitBtn", kCommandKey, 0x0008},
    {"Up_BitBtn", kCommandKey, 0x0010},          {"Right_BitBtn", kCommandKey, 0x0020},
    {"RightSCR_BitBtn", kCommandKey, 0x0040},    {"F2_BitBtn", kCommandKey, 0x0080},
    {"F1_BitBtn", kCommandKey, 0x0100},          {"LeftScr_BitBtn", kCommandKey, 0x0200},
    {"Calibration_BitBtn", kCommandKey, 0x0400}, {"Programms_BitBtn", kCommandKey, 0x0800},
    {"Memory_BitBtn", kCommandKey, 0x1000},      {"Test_BitBtn", kCommandKey, 0x2000},
    {"F3_BitBtn", kCommandKey, 0x4000},          {"Escape_BitBtn", kCommandKey, 0x8000},
    {"ReStartSpeedButton", kCommandRestart, 0x0000},
};

TEST_F(PanelKeysTest, EveryKeySendsItsPairWhileDisabledAndIsUsableAgain) {
  for (bool russian : {false, true}) {  // the language changes labels, never what is sent
    if (russian) form->RussainMenuClick();
    for (const KeyCase& key : kKeys) {
      sent.clear();
      sender = button(key.name);
      sender->click();
      EXPECT_EQ(sent, (std::vector<Sent>{{key.command, key.data, false}})) << key.name;
      EXPECT_TRUE(sender->isEnabled()) << key.name;
    }
  }
}

TEST_F(PanelKeysTest, SixteenKeysOwnOneBitEach) {
  std::uint32_t seen = 0;
  for (const KeyCase& key : kKeys) {
    sent.clear();
    button(key.name)->click();
    ASSERT_EQ(sent.size(), 1u) << key.name;
    if (sent[0].command != kCommandKey) continue;
    EXPECT_EQ(std::popcount(sent[0].data), 1) << key.name;
    EXPECT_EQ(seen & sent[0].data, 0u) << key.name << " shares a bit";
    seen |= sent[0].data;
  }
  EXPECT_EQ(seen, 0xFFFFu);
}

TEST_F(PanelKeysTest, LockToggleLocksThenUnlocks) {
  sender = button<QToolButton>("UnLocButtomsSpeedButton");
  EXPECT_FALSE(sender->isChecked());
  sender->click();
  EXPECT_TRUE(sender->isChecked());
  sender->click();
  EXPECT_FALSE(sender->isChecked());
  EXPECT_EQ(sent, (std::vector<Sent>{{kCommandLockKeys, 0, false}, {kCommandUnlockKeys, 0, false}}));
  EXPECT_TRUE(sender->isEnabled());
}

TEST_F(PanelKeysTest, KeyIsUsableAgainWhenTheSendFails) {
  failing = true;
  EXPECT_THROW(form->ReStartSpeedButtonClick(), std::runtime_error);
  EXPECT_TRUE(button("ReStartSpeedButton")->isEnabled());
}

TEST_F(PanelKeysTest, KeysWorkWithoutALinkWindow) {
  TMainForm alone;  // nothing listens
  alone.findChild<QAbstractButton*>("Enter_BitBtn")->click();
  alone.findChild<QAbstractButton*>("USB_Events_BitBtn")->click();
  EXPECT_TRUE(alone.findChild<QAbstractButton*>("Enter_BitBtn")->isEnabled());
}

// The panel is built from the key table: every row is a key of its name that sends its
// bit, pressed by its PC keys, which its tool tip names. A row added to the table is a
// key on the panel with nothing else to change.
TEST_F(PanelKeysTest, EveryRowOfTheKeyTableIsAWorkingKey) {
  for (const qx::app::PanelKey& row : qx::app::kPanelKeys) {
    sender = button(row.control);
    ASSERT_NE(sender, nullptr);
    sent.clear();
    sender->click();
    EXPECT_EQ(sent, (std::vector<Sent>{{kCommandKey, row.key().bit, false}})) << row.control;
    for (const QKeySequence& pcKey : qx::app::PcKeysOf(row)) {
      sent.clear();
      QTest::keyClick(form.get(), Qt::Key(pcKey[0].key()));
      EXPECT_EQ(sent, (std::vector<Sent>{{kCommandKey, row.key().bit, false}})) << row.control;
      EXPECT_TRUE(sender->toolTip().contains(pcKey.toString(QKeySequence::NativeText))) << row.control;
    }
  }
}

struct ShortcutCase {
  int key;
  const char* button;
  std::uint16_t data;
};

const ShortcutCase kShortcuts[] = {
    {Qt::Key_Up, "Up_BitBtn", kKeyUp},
    {Qt::Key_Down, "Down_BitBtn", kKeyDown},
    {Qt::Key_Left, "Left_BitBtn", kKeyLeft},
    {Qt::Key_Right, "Right_BitBtn", kKeyRight},
    {Qt::Key_Return, "Enter_BitBtn", kKeyEnter},
    {Qt::Key_Enter, "Enter_BitBtn", kKeyEnter},
    {Qt::Key_Escape, "Escape_BitBtn", kKeyEscape},
    {Qt::Key_F1, "F1_BitBtn", kKeyF1},
    {Qt::Key_F2, "F2_BitBtn", kKeyF2},
    {Qt::Key_F3, "F3_BitBtn", kKeyF3},
    {Qt::Key_F4, "F4_BitBtn", kKeyF4},
    {Qt::Key_PageUp, "LeftScr_BitBtn", kKeyLeftScreen},
    {Qt::Key_PageDown, "RightSCR_BitBtn", kKeyRightScreen},
};

TEST_F(PanelKeysTest, KeyboardPressesTheKeysThroughTheirHandlers) {
  for (const ShortcutCase& shortcut : kShortcuts) {
    sent.clear();
    sender = button(shortcut.button);
    QTest::keyClick(form.get(), Qt::Key(shortcut.key));
    // Through the button's own handler: disabled during the send, like a click.
    EXPECT_EQ(sent, (std::vector<Sent>{{kCommandKey, shortcut.data, false}})) << shortcut.button;
    EXPECT_TRUE(sender->isEnabled());
    const QString key = QKeySequence(shortcut.key).toString(QKeySequence::NativeText);
    EXPECT_TRUE(sender->toolTip().contains(key)) << shortcut.button << " tooltip " << sender->toolTip().toStdString();
  }
}

// Alt and a menu's letter open it, in either language; Escape then closes the menu and
// nothing reaches the instrument.
TEST_F(PanelKeysTest, AltAndALetterOpenAMenuAndEscapeClosesItQuietly) {
  const std::pair<Qt::Key, const char*> cases[] = {
      {Qt::Key_F, "FileMenu"}, {Qt::Key_V, "ViewMenu"}, {Qt::Key_I, "InterfaceMenu"}};
  for (bool russian : {false, true}) {
    if (russian) form->RussainMenuClick();
    for (const auto& [letter, name] : cases) {
      auto* menu = form->findChild<QMenu*>(name);
      QTest::keyClick(form.get(), letter, Qt::AltModifier);
      ASSERT_TRUE(qx::test::SpinUntil([menu] { return QApplication::activePopupWidget() == menu; })) << name;
      QTest::keyClick(menu, Qt::Key_Escape);
      ASSERT_TRUE(qx::test::SpinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
      EXPECT_TRUE(sent.empty()) << name;
      ASSERT_TRUE(qx::test::ShowActive(form.get()));
    }
  }
  form->InglishMenuClick();
}

// Another window of the program (the "USB events" window) passes the instrument's keys
// on, except those its focused control uses itself.
TEST_F(PanelKeysTest, ThePcKeysWorkFromAnotherWindow) {
  QWidget other;
  auto* button = new QPushButton("Clear", &other);
  auto* text = new QPlainTextEdit(&other);
  text->move(0, 40);
  form->PressKeysFrom(&other);
  ASSERT_TRUE(qx::test::ShowActive(&other));
  button->setFocus();
  QTest::keyClick(&other, Qt::Key_F1);
  EXPECT_EQ(sent, (std::vector<Sent>{{kCommandKey, kKeyF1, false}}));
  sent.clear();
  text->setFocus();
  QTest::keyClick(text, Qt::Key_Up);
  EXPECT_TRUE(sent.empty()) << "an arrow in the log's text is the text's";
  QTest::keyClick(text, Qt::Key_F2);
  EXPECT_EQ(sent, (std::vector<Sent>{{kCommandKey, kKeyF2, false}}));
}

TEST_F(PanelKeysTest, KeyboardStaysWithAnOpenMenu) {
  auto* menu = form->findChild<QMenu*>("ViewMenu");
  menu->popup(form->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(qx::test::SpinUntil([menu] { return menu->isVisible(); }));
  QTest::keyClick(form.get(), Qt::Key_Up);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_F1);
  EXPECT_TRUE(sent.empty());
  menu->close();
  ASSERT_TRUE(qx::test::SpinUntil([menu] { return !menu->isVisible(); }));
  ASSERT_TRUE(qx::test::ShowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_Up);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(PanelKeysTest, F10OpensTheMenuBarAndSendsNothing) {
  QTest::keyClick(form.get(), Qt::Key_F10);
  auto* file = form->findChild<QMenu*>("FileMenu");
  ASSERT_TRUE(qx::test::SpinUntil([file] { return QApplication::activePopupWidget() == file; }));
  // Its first entry that can be chosen: Save, once there is a picture to save.
  EXPECT_EQ(file->activeAction(), form->findChild<QAction*>("SnapshotFolderMenu")) << "no picture yet";
  QTest::keyClick(file, Qt::Key_Escape);
  ASSERT_TRUE(qx::test::SpinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  form->ScreenClearSpeedButtonClick();  // a (white) picture on show
  ASSERT_TRUE(qx::test::ShowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_F10);
  ASSERT_TRUE(qx::test::SpinUntil([file] { return QApplication::activePopupWidget() == file; }));
  EXPECT_EQ(file->activeAction(), form->findChild<QAction*>("SaveMenu"));
  QTest::keyClick(file, Qt::Key_Escape);
  ASSERT_TRUE(qx::test::SpinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  EXPECT_TRUE(sent.empty());
}

TEST_F(PanelKeysTest, KeyboardStaysWithADialog) {
  bool typed = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box) {
      QTest::keyClick(form.get(), Qt::Key_Down);
      QTest::keyClick(box, Qt::Key_Return);  // closes the box
      typed = true;
    }
  });
  QMessageBox::information(form.get(), "box", "text");
  EXPECT_TRUE(typed);
  EXPECT_TRUE(sent.empty());
}

TEST_F(PanelKeysTest, ClosingCancelsTheDataThreadAndUsbEventsShowsTheLinkWindow) {
  button("USB_Events_BitBtn")->click();
  EXPECT_EQ(linkWindowShown, 1);
  form->findChild<QAction*>("ExitMenu")->trigger();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(form->isVisible());
  ASSERT_TRUE(qx::test::ShowActive(form.get()));
  form->close();  // the close box takes the same way
  EXPECT_EQ(cancels, 2);
}

}  // namespace
