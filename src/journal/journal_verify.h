#pragma once
// The check of a journal's chain (Journal::verify). Inside the room only.

#include <QSqlDatabase>
#include <QString>

#include "journal/journal.h"

namespace qx::journal {

// Reads every record again through `db` and checks its place, its link to the record
// before, its picture's and clip's bytes and its digest; `damage` says why the file could
// not be read whole (empty when it could).
Verification VerifyChain(const QSqlDatabase& db, const QString& damage);

}  // namespace qx::journal
