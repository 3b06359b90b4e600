#pragma once
// TRepOutputFile: a file of the print and export actions written in a private hidden folder
// beside its target (".NAME.XXXXXX.part/NAME", where the writer's spill files go too) and renamed
// over the target once complete. A failed or cancelled write leaves neither a half-written file
// nor a changed target behind. A writer that is killed cannot clean up: it holds a lock on its
// folder while it lives, and the next write into the same folder removes every such folder that
// nobody holds any more.
#include "qmhost_global.h"

#include <QString>

class QMHOST_EXPORT TRepOutputFile
{
public:
    explicit TRepOutputFile(const QString& target);
    // Removes the temporary file unless it was committed.
    ~TRepOutputFile();
    TRepOutputFile(const TRepOutputFile&) = delete;
    TRepOutputFile& operator=(const TRepOutputFile&) = delete;

    // Reserves the temporary file in the target's folder. False with *error saying why when the
    // folder is missing or refuses new files, or the target is a folder.
    bool Prepare(QString* error);
    // Where the writer writes; empty before Prepare.
    QString TempPath() const { return FTemp; }
    // Puts the written file in the target's place (replacing an older one), once it is on the
    // disk: a crash or power cut right after leaves the old file or the new one. False with
    // *error.
    bool Commit(QString* error);

private:
    void ReleaseLock();

    QString FTarget;
    QString FTempDir; // the private folder; empty once committed
    QString FTemp;
    bool FCommitted = false;
    int FLock = -1; // descriptor that holds the lock on FTempDir
};

// Removes what writes into `folder` that were cut off left: hidden ".NAME.XXXXXX.part" folders
// (and files, as older versions made them) of this user that no living writer holds and that are
// older than a second (one just being made is left alone). Returns how many went.
QMHOST_EXPORT int RemoveRepLeftovers(const QString& folder);

// Why a write failed, for the user: a full disk or a file larger than the system allows (errno
// `systemError`: ENOSPC, EDQUOT, EFBIG) is said so in plain words, with the old file untouched;
// anything else is the writer's own `detail`. Shared by every file written aside and renamed
// (exports, settings), so that a full disk reads the same everywhere.
QMHOST_EXPORT QString WriteFailureCause(int systemError, const QString& detail);
// The message of a write to `target` that failed: "无法写入文件 <target>：" and the cause. The
// old file was not changed either way.
QMHOST_EXPORT QString RepWriteFailedMessage(const QString& target, int systemError,
                                            const QString& detail);
