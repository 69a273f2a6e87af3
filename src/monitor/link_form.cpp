#include "monitor/link_form.h"

#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "link/device_watcher.h"
#include "monitor/property_report.h"
#include "record/whole_file.h"
#include "ui/file_dialogs.h"
#include "ui/interface_language.h"
#include "ui/menu_keyboard.h"

namespace {

constexpr QSize kClientSize(324, 457);
constexpr int kFontPixels = 11;  // fixed in pixels: the layout is not rescaled

// Items the unit list is built with; the first connect sequence replaces them before
// the window can be shown.
const QStringList kDesignUnitItems = {QStringLiteral("№ 001 - 02-05"), QStringLiteral("№ 002 - 03 - 04")};

// The dialog font: a plain sans at 11 pixels. Fontconfig picks the nearest installed
// sans when the first family is missing.
QFont DialogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels);
  return font;
}

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(geometry);
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);  // Enter in the log is a new line, never a button press
  button->setGeometry(geometry);
  return button;
}

QToolButton* MakeNoFocusButton(QWidget* parent, const char* name, const QString& text,
                               const QRect& geometry) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(geometry);
  return button;
}

// Keeps a button disabled while its operation runs and enables it again however the
// operation ends; an error then goes on to the application's error report.
class BusyButton {
 public:
  explicit BusyButton(QAbstractButton* button) : button_(button) { button_->setEnabled(false); }
  ~BusyButton() { button_->setEnabled(true); }
  BusyButton(const BusyButton&) = delete;
  BusyButton& operator=(const BusyButton&) = delete;

 private:
  QAbstractButton* button_;
};

}  // namespace

TLinkForm::TLinkForm(qx::session::LinkSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      session_(session) {
  setObjectName(QStringLiteral("LinkForm"));
  setWindowTitle(QStringLiteral(" USB events"));
  setFont(DialogFont());
  setFixedSize(kClientSize);
  // Closing the main window ends the program, also while this window is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  createTopPanel();
  createLog();
  createBottomPanel();
  arrangeTabOrder();
  observeSession();
  FormCreate();
}

TLinkForm::~TLinkForm() = default;

void TLinkForm::observeSession() {
  using qx::session::LinkSession;
  connect(&session_, &LinkSession::MessLineAdded, this, &TLinkForm::AddMessLine);
  connect(&session_, &LinkSession::PlainLineAdded, this, &TLinkForm::AddPlainLine);
  qx::UsbLink& link = session_.Link();
  connect(&link, &qx::UsbLink::UnitsListed, this, &TLinkForm::ShowUnits);
  connect(&link, &qx::UsbLink::UnitSelected, this, &TLinkForm::SetSelectedUnit);
  connect(&link, &qx::UsbLink::DataThreadStateChanged, this, &TLinkForm::ShowDataThreadState);
  // The operator's pick in the list is the link's selected unit.
  connect(unitButtons_, &QButtonGroup::idClicked, &link, &qx::UsbLink::SelectUnit);
}

void TLinkForm::createTopPanel() {
  Panel2 = MakePanel(this, "Panel2", QRect(0, 0, 324, 129));

  QXCountRadioGroup = new QGroupBox(QStringLiteral("Connected QXC2207 devices"), Panel2);
  QXCountRadioGroup->setObjectName(QStringLiteral("QXCountRadioGroup"));
  QXCountRadioGroup->setGeometry(1, 1, 200, 120);
  unitLayout_ = new QVBoxLayout(QXCountRadioGroup);
  unitLayout_->setContentsMargins(8, 2, 4, 2);
  unitLayout_->setSpacing(0);
  unitButtons_ = new QButtonGroup(QXCountRadioGroup);
  for (const QString& item : kDesignUnitItems) AddUnitItem(item);
  SetSelectedUnit(0);

  Label1 = new QLabel(QStringLiteral("USB data thread"), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(Bold(font()));
  // 95 x 13 is the label's size in the narrower dialog font it was laid out with; like
  // any label it grows to its text from its top-left corner, so no letter is cut off.
  Label1->setGeometry(QRect(QPoint(208, 8), QSize(95, 13).expandedTo(Label1->sizeHint())));

  CreateThreadButton = MakeButton(Panel2, "CreateThreadButton", QStringLiteral("Create"), {224, 24, 75, 25});
  BitBtn1 = MakeButton(Panel2, "BitBtn1", QStringLiteral("Continue"), {224, 48, 75, 25});
  BitBtn2 = MakeButton(Panel2, "BitBtn2", QStringLiteral("Stop"), {224, 72, 75, 25});
  DestroyThreadButton = MakeButton(Panel2, "DestroyThreadButton", QStringLiteral("Destroy"), {224, 96, 75, 25});
  // Stop can always be pressed, Continue while the data thread is paused (a pause must be
  // undoable without a replug); Create and Destroy never.
  CreateThreadButton->setEnabled(false);
  BitBtn1->setEnabled(false);
  DestroyThreadButton->setEnabled(false);
  connect(CreateThreadButton, &QPushButton::clicked, this, &TLinkForm::CreateThreadButtonClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TLinkForm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TLinkForm::BitBtn2Click);
  connect(DestroyThreadButton, &QPushButton::clicked, this, &TLinkForm::DestroyThreadButtonClick);
}

void TLinkForm::createLog() {
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setGeometry(0, 129, 324, 288);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->setTabChangesFocus(true);
  // The operator may type into the log, but the log itself is no document to undo:
  // an undo history would grow with every line written.
  Memo->setUndoRedoEnabled(false);
  // "Save log..." joins the text box's own menu; Ctrl+S does the same in the window.
  saveLog_ = new QAction(this);
  saveLog_->setObjectName(QStringLiteral("SaveLogMenu"));
  saveLog_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  saveLog_->setShortcutContext(Qt::WindowShortcut);
  addAction(saveLog_);
  connect(saveLog_, &QAction::triggered, this, &TLinkForm::SaveLogMenuClick);
  Memo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Memo, &QWidget::customContextMenuRequested, this, &TLinkForm::showLogMenu);
  saveLog_->setText(qx::app::InterfaceText("Save log..."));
}

void TLinkForm::showLogMenu(const QPoint& at) {
  const std::unique_ptr<QMenu> menu(Memo->createStandardContextMenu());
  menu->addSeparator();
  menu->addAction(saveLog_);
  menu->exec(Memo->viewport()->mapToGlobal(at));
}

void TLinkForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) saveLog_->setText(qx::app::InterfaceText("Save log..."));
  QDialog::changeEvent(event);
}

QString TLinkForm::SaveLogTo(const QString& path) const {
  QByteArray text;
  for (const TimedLine& line : timedLines_)
    text += (line.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) + line.text + u'\n').toUtf8();
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  qx::record::WholeFile file(path);
  if (!file.Open()) return qx::app::InterfaceText("Cannot create file \"%1\". %2").arg(shown, file.Reason());
  if (!file.Write(text.constData(), static_cast<std::size_t>(text.size())) || !file.Commit())
    return qx::app::InterfaceText("Cannot write file \"%1\". %2").arg(shown, file.Reason());
  return QString();
}

void TLinkForm::SaveLogMenuClick() {
  const std::unique_ptr<QFileDialog> dialog(qx::app::NewFileDialog(this, qx::app::InterfaceText("Save the log")));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->setNameFilters({qx::app::InterfaceText("Text files (*.txt)"), qx::app::InterfaceText("All files (*)")});
  dialog->selectFile(QStringLiteral("qx4470-log-%1.txt")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString error = SaveLogTo(dialog->selectedFiles().constFirst());
  if (!error.isEmpty()) QMessageBox::critical(this, windowTitle().trimmed(), error);
}

void TLinkForm::createBottomPanel() {
  Panel1 = MakePanel(this, "Panel1", QRect(0, 417, 324, 40));
  SpeedButton1 = MakeNoFocusButton(Panel1, "SpeedButton1", QStringLiteral("Property"), {8, 11, 73, 22});
  ClearMemoBitBtn = MakeButton(Panel1, "ClearMemoBitBtn", QStringLiteral("Clear"), {96, 11, 75, 22});
  SpeedButton = MakeNoFocusButton(Panel1, "SpeedButton", QStringLiteral("Close"), {264, 11, 55, 22});
  SpeedButton->setFont(Bold(font()));
  connect(SpeedButton1, &QToolButton::clicked, this, &TLinkForm::SpeedButton1Click);
  connect(ClearMemoBitBtn, &QPushButton::clicked, this, &TLinkForm::ClearMemoBitBtnClick);
  connect(SpeedButton, &QToolButton::clicked, this, &TLinkForm::SpeedButtonClick);
}

// The log, then the bottom panel, then the top panel: unit list, Create, Destroy,
// Continue, Stop. The unit list's buttons change with every refresh.
void TLinkForm::arrangeTabOrder() {
  QWidget* previous = Memo;
  const auto next = [&previous](QWidget* widget) {
    setTabOrder(previous, widget);
    previous = widget;
  };
  next(ClearMemoBitBtn);
  for (QAbstractButton* unit : unitButtons_->buttons()) next(unit);
  next(CreateThreadButton);
  next(DestroyThreadButton);
  next(BitBtn1);
  next(BitBtn2);
}

void TLinkForm::FormCreate() {
  log_.Restart();
  AddMessLine(QStringLiteral(" "));
}

void TLinkForm::FormClose(CloseAction action) {
  if (action == CloseAction::Free) session_.Link().CancelUSBThread();
}

void TLinkForm::AddMenu(QMenu* menu) {
  if (!menuBar_) {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("LinkMenuBar"));
    qx::app::ReleaseKeyboardWhenMenusClose(*menuBar_);
  }
  menuBar_->addMenu(menu);
  // The panels sit at fixed places; they move down by the bar's height, whatever it is.
  const int height = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, kClientSize.width(), height);
  for (QWidget* part : {static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Memo), static_cast<QWidget*>(Panel1)})
    part->move(part->x(), part->y() - menuBarHeight_ + height);
  menuBarHeight_ = height;
  setFixedSize(kClientSize + QSize(0, height));
}

// ---- log ---------------------------------------------------------------------------

void TLinkForm::AddMessLine(const QString& line) { log_.AddMessLine(line); }

void TLinkForm::AddPlainLine(const QString& line) { log_.AddPlainLine(line); }

void TLinkForm::ClearLines() {
  Memo->clear();
  memoEmpty_ = true;
  timedLines_.clear();
}

void TLinkForm::AppendLine(const QString& line) {
  QScrollBar* bar = Memo->verticalScrollBar();
  const bool followingTheEnd = bar->value() >= bar->maximum();
  QTextCursor cursor(Memo->document());
  cursor.movePosition(QTextCursor::End);
  if (!memoEmpty_ || !Memo->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line);
  memoEmpty_ = false;
  if (followingTheEnd) bar->setValue(bar->maximum());
  timedLines_.push_back({QDateTime::currentDateTime(), line});
}

QStringList TLinkForm::LogLines() const {
  if (memoEmpty_ && Memo->document()->isEmpty()) return {};
  return Memo->toPlainText().split(QLatin1Char('\n'));
}

void TLinkForm::SetTrace(bool on) { qx::monitor::MessageLog::SetTrace(on); }

// ---- unit list, data thread --------------------------------------------------------------

void TLinkForm::ShowUnits(const QStringList& names) {
  ClearUnitItems();
  for (const QString& name : names) AddUnitItem(name);
}

void TLinkForm::ClearUnitItems() {
  for (QAbstractButton* unit : unitButtons_->buttons()) {
    unitButtons_->removeButton(unit);
    delete unit;
  }
  unitTexts_.clear();
}

void TLinkForm::AddUnitItem(const QString& text) {
  // An '&' in a unit's name is shown, not taken for a shortcut mark.
  auto* unit = new QRadioButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                QXCountRadioGroup);
  // Items share the list's height evenly, each centred in its share.
  unit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  const int position = static_cast<int>(unitTexts_.size());
  unitButtons_->addButton(unit, position);
  unitLayout_->addWidget(unit);
  unitTexts_.append(text);
  if (Memo) arrangeTabOrder();
}

int TLinkForm::UnitItemCount() const { return static_cast<int>(unitTexts_.size()); }

void TLinkForm::SetSelectedUnit(int index) {
  if (QAbstractButton* unit = unitButtons_->button(index)) {
    unit->setChecked(true);
    return;
  }
  // An exclusive group never unchecks its last button by itself.
  unitButtons_->setExclusive(false);
  for (QAbstractButton* unit : unitButtons_->buttons()) unit->setChecked(false);
  unitButtons_->setExclusive(true);
}

int TLinkForm::SelectedUnit() const { return unitButtons_->checkedId(); }

QString TLinkForm::SelectedUnitText() const {
  const int index = SelectedUnit();
  return index >= 0 ? unitTexts_.value(index) : QString();
}

void TLinkForm::ShowDataThreadState(qx::DataThreadState state) {
  BitBtn1->setEnabled(state == qx::DataThreadState::Paused);
}

// ---- buttons ---------------------------------------------------------------------------

void TLinkForm::SpeedButtonClick() { hide(); }

void TLinkForm::SpeedButton1Click() {
  qx::monitor::ReportDeviceProperties(SelectedUnit(), session_.Link().Devices(),
                                      [this](const QString& line) { AddPlainLine(line); });
}

void TLinkForm::ClearMemoBitBtnClick() { log_.Clear(); }

void TLinkForm::CreateThreadButtonClick() {
  BusyButton busy(CreateThreadButton);
  session_.Link().CreateUSBThread(session_.Link().SelectedDevicePath());
}

void TLinkForm::DestroyThreadButtonClick() {
  BusyButton busy(DestroyThreadButton);
  session_.Link().CancelUSBThread();
}

void TLinkForm::BitBtn1Click() {
  {
    BusyButton busy(BitBtn1);
    session_.Link().ResumeUSBThread();
  }
  ShowDataThreadState(session_.Link().ThreadState());  // the busy button came back enabled
}

void TLinkForm::BitBtn2Click() {
  BusyButton busy(BitBtn2);
  session_.Link().SuspendUSBThread();
}

// ---- window events ---------------------------------------------------------------------

void TLinkForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous() && !testAttribute(Qt::WA_Moved)) {
    // Centred on the desktop, whatever the parent. The window manager's frame is not
    // known before the first show, so the client area is what is centred.
    move(screen()->availableGeometry().center() - rect().center());
    // From now on the window comes back where it was left.
    setAttribute(Qt::WA_Moved, true);
  }
  QDialog::showEvent(event);
}

void TLinkForm::closeEvent(QCloseEvent* event) {
  FormClose(testAttribute(Qt::WA_DeleteOnClose) ? CloseAction::Free : CloseAction::Hide);
  event->accept();  // the window hides; the link goes on
}

void TLinkForm::keyPressEvent(QKeyEvent* event) {
  // Escape would reject (hide) a dialog; this window hides only by Close or the close box.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
