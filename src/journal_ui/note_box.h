#pragma once
// The small box a mark opens for its note. Enter keeps the entry with the note typed,
// Escape (or closing the box) keeps it without one: a mark is never lost to a key.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace qx::app {

class NoteBox : public QDialog {
  Q_OBJECT

 public:
  explicit NoteBox(QWidget* parent);

  // The note as kept: the text typed when the box was accepted, else empty.
  QString Note() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  QLabel* prompt_ = nullptr;
  QLineEdit* note_ = nullptr;
};

}  // namespace qx::app
