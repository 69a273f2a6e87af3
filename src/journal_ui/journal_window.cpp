/*
 * Builds and runs the journal window: a header form on the left and the entry list with the
 * selected entry's details on the right, all read from and written back to one `journal::Journal`.
 * The constructor builds the widgets, then `retranslate` sets every text, `loadHeader` fills the
 * form, and `Refresh` rebuilds the list and, through `showSelected`, the detail fields. Each edit
 * (header, entry, removal, restore, signature) goes to the journal first, `tell` warns on failure,
 * and only a success rebuilds the list. Removals made while the window is shown can be undone in
 * reverse order until the window hides, unless `StepAside` hid it.
 */
#include "journal_ui/journal_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/interface_language.h"
#include "ui/window_stacking.h"

namespace qx::app {

namespace {

using journal::JournalHeader;
using journal::Verdict;

// One header field: its untranslated label and a pointer to the matching `JournalHeader` member,
// so that `loadHeader`, `KeepHeader` and `retranslate` can walk every field by index `i` instead
// of naming each one.
struct HeaderField {
  const char* label;
  QString JournalHeader::*field;
};
// The header as an inspection report gives it, in its order.
const HeaderField kHeaderFields[] = {
    {"Object or part:", &JournalHeader::object},
    {"Serial or drawing number:", &JournalHeader::partNumber},
    {"Material:", &JournalHeader::material},
    {"Method:", &JournalHeader::method},
    {"Procedure:", &JournalHeader::procedure},
    {"Acceptance criteria:", &JournalHeader::acceptance},
    {"Operator:", &JournalHeader::operatorName},
    {"Qualification:", &JournalHeader::qualification},
    {"Place:", &JournalHeader::place},
    {"Instrument model:", &JournalHeader::instrumentModel},
    {"Instrument serial:", &JournalHeader::instrumentSerial},
    {"Calibration date:", &JournalHeader::calibrationDate},
};

struct VerdictChoice {
  Verdict verdict;
  const char* label;
};
// The verdict combo box is filled in this order, so a combo index is an index here; `showSelected`
// maps a verdict to its index and `KeepEntryChanges` maps the index back.
const VerdictChoice kVerdicts[] = {
    {Verdict::None, "none"},       {Verdict::Accept, "accept"}, {Verdict::Reject, "reject"},
    {Verdict::Repair, "repair"},   {Verdict::Retest, "re-test"},
};

// Entry icons are scaled to fit this box with the aspect ratio kept, and the list's icon size is
// set to the same value.
constexpr QSize kThumbnail(160, 117);
constexpr int kMaxFieldLength = 1000;
// Width added beside the header labels' own width when `retranslate` sets the header pane's
// minimum width.
constexpr int kFieldRoom = 160;

// One list line: entry number, two spaces, local time, then "[verdict]" unless the verdict is
// None, "(replay)" if the entry came from a replay, and the note on a second line if there is one.
QString EntryLine(const journal::Entry& entry) {
  const QString time = entry.content.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  QString line = QStringLiteral("%1  %2").arg(entry.number).arg(time);
  if (entry.content.verdict != Verdict::None)
    for (const VerdictChoice& choice : kVerdicts)
      if (choice.verdict == entry.content.verdict) line += QStringLiteral("  [%1]").arg(InterfaceText(choice.label));
  if (!entry.content.replayFile.isEmpty()) line += QStringLiteral("  (%1)").arg(InterfaceText("replay"));
  if (!entry.content.note.isEmpty()) line += QLatin1Char('\n') + entry.content.note;
  return line;
}

// Any role other than Operator is shown as "Reviewer".
QString RoleName(journal::Signature::Role role) {
  return role == journal::Signature::Role::Operator ? InterfaceText("Operator") : InterfaceText("Reviewer");
}

}  // namespace

// A dialog to the window manager (not modal): stacked with the main window, which stays
// above ordinary windows, as the "USB events" window is.
JournalWindow::JournalWindow(journal::Journal& journal, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint),
      journal_(journal) {
  setObjectName(QStringLiteral("JournalWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  readOnlyBanner_ = new QLabel(this);
  readOnlyBanner_->setObjectName(QStringLiteral("JournalReadOnly"));
  readOnlyBanner_->setWordWrap(true);
  readOnlyBanner_->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
  // The banner is shown only for a read-only journal; its text is set later in `retranslate`.
  readOnlyBanner_->setVisible(journal_.readOnly());
  layout->addWidget(readOnlyBanner_);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(createHeader());
  // `createEntries` also creates `sign_` and `report_`, which are moved into the footer below, so
  // it must run before they are added there.
  split->addWidget(createEntries());
  split->setStretchFactor(1, 1);
  split->setSizes({480, 620});
  layout->addWidget(split, 1);
  auto* foot = new QHBoxLayout();
  signatures_ = new QLabel(this);
  signatures_->setObjectName(QStringLiteral("JournalSignatures"));
  signatures_->setWordWrap(true);
  foot->addWidget(signatures_, 1);
  // What acts on the journal as a whole, apart from what acts on one entry.
  foot->addWidget(sign_);
  foot->addWidget(report_);
  other_ = new QPushButton(this);
  other_->setObjectName(QStringLiteral("OtherJournalButton"));
  connect(other_, &QPushButton::clicked, this, &JournalWindow::OtherJournalRequested);
  foot->addWidget(other_);
  layout->addLayout(foot);
  // All texts come after every widget exists; `Refresh` comes last because `showSelected` reads
  // the combo box that `retranslate` filled.
  retranslate();
  loadHeader();
  Refresh();
  resize(1040, 700);
}

QWidget* JournalWindow::createHeader() {
  headerBox_ = new QGroupBox(this);
  auto* outer = new QVBoxLayout(headerBox_);
  auto* form = new QFormLayout();
  // Labels and edits are pushed in `kHeaderFields` order, so index `i` in `headerLabels_`,
  // `headerFields_` and `kHeaderFields` names the same field.
  for (std::size_t i = 0; i < std::size(kHeaderFields); ++i) {
    auto* label = new QLabel(headerBox_);
    auto* edit = new QLineEdit(headerBox_);
    edit->setMaxLength(kMaxFieldLength);
    edit->setReadOnly(journal_.readOnly());
    headerLabels_.push_back(label);
    headerFields_.push_back(edit);
    // Enter keeps what was typed, as it does in the note box.
    connect(edit, &QLineEdit::returnPressed, this, &JournalWindow::KeepHeader);
    form->addRow(label, edit);
  }
  freeTextLabel_ = new QLabel(headerBox_);
  freeText_ = new QPlainTextEdit(headerBox_);
  freeText_->setReadOnly(journal_.readOnly());
  // Tab goes on to the next field, as from every other field: it would otherwise be
  // typed into the remarks and hold the keyboard there.
  freeText_->setTabChangesFocus(true);
  freeText_->setMaximumHeight(90);
  form->addRow(freeTextLabel_, freeText_);
  outer->addLayout(form);
  keepHeader_ = new QPushButton(headerBox_);
  keepHeader_->setObjectName(QStringLiteral("KeepHeaderButton"));
  keepHeader_->setVisible(!journal_.readOnly());
  connect(keepHeader_, &QPushButton::clicked, this, &JournalWindow::KeepHeader);
  outer->addWidget(keepHeader_, 0, Qt::AlignRight);
  outer->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(headerBox_);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  headerScroll_ = scroll;
  return scroll;
}

QWidget* JournalWindow::createEntries() {
  entriesBox_ = new QGroupBox(this);
  auto* layout = new QVBoxLayout(entriesBox_);
  list_ = new QListWidget(entriesBox_);
  list_->setObjectName(QStringLiteral("JournalEntries"));
  list_->setIconSize(kThumbnail);
  list_->setSpacing(2);
  layout->addWidget(list_, 1);
  connect(list_, &QListWidget::currentRowChanged, this, &JournalWindow::showSelected);
  // A double click plays the current entry; `SelectedEntry` gives 0 when nothing is selected, and
  // then nothing is emitted.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    if (const qint64 id = SelectedEntry()) emit PlayRequested(id);
  });

  unit_ = new QLabel(entriesBox_);
  unit_->setWordWrap(true);
  unit_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(unit_);
  auto* details = new QFormLayout();
  noteLabel_ = new QLabel(entriesBox_);
  locationLabel_ = new QLabel(entriesBox_);
  indicationLabel_ = new QLabel(entriesBox_);
  verdictLabel_ = new QLabel(entriesBox_);
  note_ = new QLineEdit(entriesBox_);
  location_ = new QLineEdit(entriesBox_);
  indication_ = new QLineEdit(entriesBox_);
  for (QLineEdit* edit : {note_, location_, indication_}) {
    edit->setMaxLength(kMaxFieldLength);
    edit->setReadOnly(journal_.readOnly());
    // The edits of a read-only journal still emit `returnPressed`; the check keeps Enter from
    // trying to write to such a journal.
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      if (!journal_.readOnly()) KeepEntryChanges();
    });
  }
  note_->setObjectName(QStringLiteral("EntryNote"));
  location_->setObjectName(QStringLiteral("EntryLocation"));
  indication_->setObjectName(QStringLiteral("EntryIndication"));
  verdict_ = new QComboBox(entriesBox_);
  verdict_->setObjectName(QStringLiteral("EntryVerdict"));
  verdict_->setEnabled(!journal_.readOnly());
  details->addRow(noteLabel_, note_);
  details->addRow(locationLabel_, location_);
  details->addRow(indicationLabel_, indication_);
  details->addRow(verdictLabel_, verdict_);
  layout->addLayout(details);

  auto* buttons = new QHBoxLayout();
  keepEntry_ = new QPushButton(entriesBox_);
  play_ = new QPushButton(entriesBox_);
  remove_ = new QPushButton(entriesBox_);
  undo_ = new QPushButton(entriesBox_);
  sign_ = new QPushButton(entriesBox_);
  report_ = new QPushButton(entriesBox_);
  keepEntry_->setObjectName(QStringLiteral("KeepEntryButton"));
  play_->setObjectName(QStringLiteral("PlayClipButton"));
  remove_->setObjectName(QStringLiteral("RemoveEntryButton"));
  undo_->setObjectName(QStringLiteral("UndoRemoveButton"));
  sign_->setObjectName(QStringLiteral("SignButton"));
  report_->setObjectName(QStringLiteral("ReportButton"));
  for (QPushButton* button : {keepEntry_, play_, remove_, undo_}) buttons->addWidget(button);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // A read-only journal offers nothing that would change it.
  for (QPushButton* button : {keepEntry_, remove_, undo_, sign_}) button->setVisible(!journal_.readOnly());
  connect(keepEntry_, &QPushButton::clicked, this, &JournalWindow::KeepEntryChanges);
  connect(play_, &QPushButton::clicked, this, [this] {
    if (const qint64 id = SelectedEntry()) emit PlayRequested(id);
  });
  connect(remove_, &QPushButton::clicked, this, &JournalWindow::RemoveEntry);
  connect(undo_, &QPushButton::clicked, this, &JournalWindow::UndoRemove);
  connect(sign_, &QPushButton::clicked, this, &JournalWindow::SignClick);
  connect(report_, &QPushButton::clicked, this, &JournalWindow::ReportRequested);
  return entriesBox_;
}

void JournalWindow::changeEvent(QEvent* event) {
  // `EntryLine` and the unit line use `InterfaceText` too, so the list is rebuilt as well as the
  // labels.
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    Refresh();
  }
  QWidget::changeEvent(event);
}

void JournalWindow::hideEvent(QHideEvent* event) {
  // The undo is for the window's own session: once it closes, a removal stands (it is
  // still a version in the journal's chain).
  if (!steppedAside_) {
    // The undo stack is dropped only on a real close; a hide made by `StepAside` keeps it so the
    // session goes on after `ComeBack`.
    removedHere_.clear();
    undo_->setEnabled(false);
  }
  QWidget::hideEvent(event);
}

void JournalWindow::StepAside() {
  // A window that is not showing is not marked as stepped aside, so a later `ComeBack` leaves it
  // hidden.
  if (!isVisible()) return;
  steppedAside_ = true;
  hide();
}

void JournalWindow::ComeBack(QWidget* owner) {
  if (!steppedAside_) return;
  steppedAside_ = false;
  // Only a window that `StepAside` hid is shown again, in front of `owner`.
  ShowInFront(this, owner);
}

void JournalWindow::retranslate() {
  setWindowTitle(InterfaceText("Inspection journal - %1").arg(QDir::toNativeSeparators(journal_.path())));
  readOnlyBanner_->setText(
      InterfaceText("This journal is read-only: %1. It is shown as it is; nothing in it can be changed.")
          .arg(journal_.readOnlyReason()));
  headerBox_->setTitle(InterfaceText("Inspection"));
  // Index `i` runs over `headerLabels_`, which holds one label per `kHeaderFields` entry in the
  // same order.
  for (std::size_t i = 0; i < headerLabels_.size(); ++i) headerLabels_[i]->setText(InterfaceText(kHeaderFields[i].label));
  freeTextLabel_->setText(InterfaceText("Remarks:"));
  keepHeader_->setText(InterfaceText("Keep the header"));
  // The labels whole (the Russian ones are long), with room for the fields beside them.
  headerScroll_->setMinimumWidth(headerBox_->sizeHint().width() + kFieldRoom);
  entriesBox_->setTitle(InterfaceText("Entries"));
  noteLabel_->setText(InterfaceText("Note:"));
  locationLabel_->setText(InterfaceText("Where on the part:"));
  indicationLabel_->setText(InterfaceText("Indication:"));
  verdictLabel_->setText(InterfaceText("Verdict:"));
  // `clear` resets the combo box's index, so the index is saved and put back; on the first call it
  // is -1 and stays so until `showSelected` sets it.
  const int verdictAt = verdict_->currentIndex();
  verdict_->clear();
  for (const VerdictChoice& choice : kVerdicts) verdict_->addItem(InterfaceText(choice.label));
  verdict_->setCurrentIndex(verdictAt);
  keepEntry_->setText(InterfaceText("Keep changes"));
  play_->setText(InterfaceText("Play clip"));
  remove_->setText(InterfaceText("Remove"));
  undo_->setText(InterfaceText("Undo remove"));
  sign_->setText(InterfaceText("Sign..."));
  report_->setText(InterfaceText("Journal report..."));
  other_->setText(InterfaceText("Another journal..."));
  showSignatures();
}

void JournalWindow::loadHeader() {
  const JournalHeader header = journal_.header();
  for (std::size_t i = 0; i < headerFields_.size(); ++i) headerFields_[i]->setText(header.*(kHeaderFields[i].field));
  freeText_->setPlainText(header.freeText);
}

// Shows a warning only on failure and passes `ok` through, so callers can write `if (tell(...))`.
bool JournalWindow::tell(bool ok, const QString& error) {
  if (!ok) QMessageBox::warning(this, InterfaceText("Journal"), InterfaceText("The journal was not changed: %1").arg(error));
  return ok;
}

void JournalWindow::KeepHeader() {
  JournalHeader header;
  // A whole header is built from the form, so a field left empty is kept as empty.
  for (std::size_t i = 0; i < headerFields_.size(); ++i) header.*(kHeaderFields[i].field) = headerFields_[i]->text();
  header.freeText = freeText_->toPlainText();
  // Nothing is written when the form matches the stored header, so pressing Enter in an unchanged
  // field costs no write.
  if (header == journal_.header()) return;
  QString error;
  tell(journal_.setHeader(header, &error), error);
  showSignatures();
}

qint64 JournalWindow::SelectedEntry() const {
  const QListWidgetItem* item = list_->currentItem();
  // `Refresh` stores each entry's id under `Qt::UserRole`; 0 means no item is current.
  return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void JournalWindow::Refresh() {
  const qint64 selected = SelectedEntry();
  // Signals are blocked so that clearing and refilling the list does not call `showSelected` once
  // per row; it is called once at the end.
  QSignalBlocker quiet(list_);
  list_->clear();
  for (const journal::Entry& entry : journal_.entries()) {
    auto* item = new QListWidgetItem(EntryLine(entry), list_);
    item->setData(Qt::UserRole, entry.id);
    item->setIcon(QIcon(QPixmap::fromImage(
        entry.content.picture.scaled(kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    // The earlier selection is found again by id. If that id is no longer listed, for example
    // after a removal, no row is made current here.
    if (entry.id == selected || (selected == 0 && list_->count() > 0)) list_->setCurrentItem(item);
  }
  // A new entry is selected: the one just kept is the one to note.
  if (selected == 0 && list_->count() > 0) list_->setCurrentRow(list_->count() - 1);
  quiet.unblock();
  showSelected();
  showSignatures();
}

void JournalWindow::showSelected() {
  // The journal is asked for an entry only for a nonzero id; with none, every detail field is
  // cleared.
  const std::optional<journal::Entry> entry = SelectedEntry() ? journal_.entry(SelectedEntry()) : std::nullopt;
  const bool have = entry.has_value();
  note_->setText(have ? entry->content.note : QString());
  location_->setText(have ? entry->content.location : QString());
  indication_->setText(have ? entry->content.indication : QString());
  int verdictAt = 0;
  // A verdict not found in `kVerdicts` leaves index 0, "none".
  for (int i = 0; have && i < static_cast<int>(std::size(kVerdicts)); ++i)
    if (kVerdicts[i].verdict == entry->content.verdict) verdictAt = i;
  verdict_->setCurrentIndex(verdictAt);
  QString unit;
  if (have) {
    unit = InterfaceText("Unit: %1").arg(entry->content.unit.name.isEmpty() ? QStringLiteral("-") : entry->content.unit.name);
    if (!entry->content.replayFile.isEmpty()) unit += QStringLiteral("; ") + InterfaceText("replay of %1").arg(entry->content.replayFile);
    if (entry->afterSignature) unit += QStringLiteral("; ") + InterfaceText("changed after the journal was signed");
  }
  unit_->setText(unit);
  for (QWidget* w : std::initializer_list<QWidget*>{keepEntry_, play_, remove_}) w->setEnabled(have);
  // Play is possible only when the entry has a clip, even if an entry is selected.
  play_->setEnabled(have && !entry->content.clip.isEmpty());
  // Undo depends on the session's removals, not on the selection.
  undo_->setEnabled(!removedHere_.empty());
}

void JournalWindow::showSignatures() {
  QStringList lines;
  for (const journal::Signature& signature : journal_.signatures())
    lines << InterfaceText("Signed by %1 (%2) on %3")
                 .arg(signature.name, RoleName(signature.role), signature.date.toString(Qt::ISODate));
  signatures_->setText(lines.isEmpty() ? InterfaceText("Not signed") : lines.join(QLatin1Char('\n')));
}

void JournalWindow::KeepEntryChanges() {
  const qint64 id = SelectedEntry();
  const std::optional<journal::Entry> entry = id ? journal_.entry(id) : std::nullopt;
  if (!entry) return;
  journal::EntryContent content = entry->content;
  // The fields are trimmed before they are compared with the stored entry, so a change in
  // surrounding spaces alone is not written.
  content.note = note_->text().trimmed();
  content.location = location_->text().trimmed();
  content.indication = indication_->text().trimmed();
  // The index is -1 when the combo box holds no current item; it is read as 0, so the verdict is
  // None.
  content.verdict = kVerdicts[std::max(0, verdict_->currentIndex())].verdict;
  if (content.note == entry->content.note && content.location == entry->content.location &&
      content.indication == entry->content.indication && content.verdict == entry->content.verdict)
    return;
  QString error;
  // The list is rebuilt only after a successful edit, so the changed note and verdict show in the
  // entry's line.
  if (tell(journal_.editEntry(id, content, &error), error)) Refresh();
}

void JournalWindow::RemoveEntry() {
  const qint64 id = SelectedEntry();
  if (!id) return;
  QString error;
  // The id is pushed for undo only if the journal removed the entry.
  if (!tell(journal_.removeEntry(id, &error), error)) return;
  removedHere_.push_back(id);
  Refresh();
}

void JournalWindow::UndoRemove() {
  if (removedHere_.empty()) return;
  // Undo restores the most recent removal first, like a stack.
  const qint64 id = removedHere_.back();
  QString error;
  // The id is popped only once the restore succeeds, so a failed restore can be tried again.
  if (!tell(journal_.restoreEntry(id, &error), error)) return;
  removedHere_.pop_back();
  Refresh();
  // The restored entry is selected again, since `Refresh` kept the selection on whatever row it
  // had.
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->data(Qt::UserRole).toLongLong() == id) list_->setCurrentRow(row);
}

void JournalWindow::SignClick() {
  // The operator signs first, then a reviewer.
  bool operatorSigned = false;
  // Operator signatures are looked for among all signatures so far; if there is any, the dialog
  // proposes Reviewer.
  for (const journal::Signature& signature : journal_.signatures())
    operatorSigned = operatorSigned || signature.role == journal::Signature::Role::Operator;
  SignatureAnswer answer;
  // For an operator signature the name is prefilled from the header's operator; a reviewer starts
  // with an empty name.
  answer.name = operatorSigned ? QString() : journal_.header().operatorName;
  if (!AskSignature(this, operatorSigned ? journal::Signature::Role::Reviewer : journal::Signature::Role::Operator,
                    &answer))
    return;
  QString error;
  // The dialog's role is used, which the user may have changed from the proposed one.
  tell(journal_.sign(answer.role, answer.name, answer.date, &error), error);
  Refresh();
}

// Asks modally for role, name and date; returns false on cancel and leaves `answer` unchanged; on
// OK fills all three with the name trimmed.
bool AskSignature(QWidget* parent, journal::Signature::Role proposed, SignatureAnswer* answer) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("SignDialog"));
  dialog.setWindowTitle(InterfaceText("Sign the journal"));
  auto* form = new QFormLayout(&dialog);
  auto* role = new QComboBox(&dialog);
  role->addItem(RoleName(journal::Signature::Role::Operator));
  role->addItem(RoleName(journal::Signature::Role::Reviewer));
  // Index 0 is Operator and 1 is Reviewer, the same mapping used when the answer is read.
  role->setCurrentIndex(proposed == journal::Signature::Role::Operator ? 0 : 1);
  auto* name = new QLineEdit(answer->name, &dialog);
  name->setMaxLength(kMaxFieldLength);
  // The date starts at today and can be changed.
  auto* date = new QDateEdit(QDate::currentDate(), &dialog);
  date->setCalendarPopup(true);
  date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  form->addRow(InterfaceText("Role:"), role);
  form->addRow(InterfaceText("Name:"), name);
  form->addRow(InterfaceText("Date:"), date);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  // OK does nothing while the name is blank or only spaces; the lambda captures by reference,
  // which holds because the dialog lives until `exec` returns.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (!name->text().trimmed().isEmpty()) dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  name->setFocus();
  if (dialog.exec() != QDialog::Accepted) return false;
  answer->role = role->currentIndex() == 0 ? journal::Signature::Role::Operator : journal::Signature::Role::Reviewer;
  answer->name = name->text().trimmed();
  answer->date = date->date();
  return true;
}

}  // namespace qx::app
