#pragma once
// The journal window: the header of the inspection (every field editable), the entries
// as a list with thumbnails, time and note, and what can be done with one entry (its
// note, place, indication and verdict edited, its clip played in the main picture, its
// removal undone while the window is open), the signatures, and the report. A journal
// that is read-only (damaged, or from a newer program) is shown with the reason and
// nothing that edits it.

#include <QString>
#include <QWidget>
#include <vector>

#include "journal/journal.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QGroupBox;

namespace qx::app {

class JournalWindow : public QWidget {
  Q_OBJECT

 public:
  JournalWindow(journal::Journal& journal, QWidget* owner);

  // Out of the way of the main picture while a clip plays there, and back after: the
  // undo of removals lasts across it.
  void StepAside();
  void ComeBack(QWidget* owner);

  // The entry the list has selected; 0 when none.
  qint64 SelectedEntry() const;

 public slots:
  // Reads the entries and signatures again (an entry was kept).
  void Refresh();
  void KeepHeader();
  void KeepEntryChanges();
  void RemoveEntry();
  void UndoRemove();
  void SignClick();

 signals:
  void PlayRequested(qint64 id);
  void ReportRequested();
  void OtherJournalRequested();

 protected:
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* createHeader();
  QWidget* createEntries();
  void retranslate();
  void loadHeader();
  void showSelected();
  void showSignatures();
  bool tell(bool ok, const QString& error);

  journal::Journal& journal_;
  QLabel* readOnlyBanner_ = nullptr;
  QGroupBox* headerBox_ = nullptr;
  QWidget* headerScroll_ = nullptr;
  std::vector<QLabel*> headerLabels_;
  std::vector<QLineEdit*> headerFields_;
  QLabel* freeTextLabel_ = nullptr;
  QPlainTextEdit* freeText_ = nullptr;
  QPushButton* keepHeader_ = nullptr;
  QGroupBox* entriesBox_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QLabel* locationLabel_ = nullptr;
  QLabel* indicationLabel_ = nullptr;
  QLabel* verdictLabel_ = nullptr;
  QLineEdit* note_ = nullptr;
  QLineEdit* location_ = nullptr;
  QLineEdit* indication_ = nullptr;
  QComboBox* verdict_ = nullptr;
  QLabel* unit_ = nullptr;
  QPushButton* keepEntry_ = nullptr;
  QPushButton* play_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* undo_ = nullptr;
  QPushButton* sign_ = nullptr;
  QPushButton* report_ = nullptr;
  QPushButton* other_ = nullptr;
  QLabel* signatures_ = nullptr;
  std::vector<qint64> removedHere_;
  bool steppedAside_ = false;  // undone newest first, while the window is open
};

// Asks who signs, in which role, on which date. False when cancelled.
struct SignatureAnswer {
  journal::Signature::Role role = journal::Signature::Role::Operator;
  QString name;
  QDate date;
};
bool AskSignature(QWidget* parent, journal::Signature::Role proposed, SignatureAnswer* answer);

}  // namespace qx::app
