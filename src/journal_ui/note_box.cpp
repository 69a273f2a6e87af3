#include "journal_ui/note_box.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/interface_language.h"

namespace qx::app {

namespace {
constexpr int kNoteBoxWidth = 420;
constexpr int kMaxNoteLength = 4000;  // a note, not a document: the header has free text
}  // namespace

NoteBox::NoteBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("JournalNoteBox"));
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(this);
  prompt_->setWordWrap(true);
  note_ = new QLineEdit(this);
  note_->setObjectName(QStringLiteral("JournalNote"));
  note_->setMaxLength(kMaxNoteLength);
  layout->addWidget(prompt_);
  layout->addWidget(note_);
  // Enter in the line accepts (the dialog's default), Escape rejects: both keep the entry.
  connect(note_, &QLineEdit::returnPressed, this, &QDialog::accept);
  setMinimumWidth(kNoteBoxWidth);
  retranslate();
  note_->setFocus();
}

QString NoteBox::Note() const { return result() == QDialog::Accepted ? note_->text().trimmed() : QString(); }

void NoteBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QDialog::changeEvent(event);
}

void NoteBox::retranslate() {
  setWindowTitle(InterfaceText("Journal note"));
  prompt_->setText(InterfaceText("Note for this mark (Enter keeps it, Escape keeps the mark without a note):"));
}

}  // namespace qx::app
