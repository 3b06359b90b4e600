#pragma once
// What the user is told when the SQLite file itself is the trouble: damaged, read-only, not
// there. Each names the file and says what to do; SQLite's own text follows as the detail.
#include <QString>

namespace sqlitemessages {
QString Damaged(const QString& file, const QString& detail);
QString ReadOnly(const QString& file, const QString& detail);
// `systemError`: the errno of the failed open, 0 when unknown.
QString CannotOpen(const QString& file, int systemError, const QString& detail);
// The file was deleted or moved away while it was open.
QString Gone(const QString& file);
} // namespace sqlitemessages
