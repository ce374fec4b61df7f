#pragma once
// Where the chat store lives, and removing it: the one access layer the
// chat repository and the first-run reset share. Also the private copy of
// the store that is read when SQLite cannot read the store in place.
#include <atomic>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenvex::app::chat_store {

inline constexpr const char* kDatabaseName = "chat.db";
// Copies are made and compared through buffers of this size, so a store of
// any size is copied in the same small memory.
inline constexpr qint64 kCopyChunk = 1 << 20;

// $XDG_DATA_HOME/quenvex/chat.db, or `dataDir`/chat.db.
QString databasePath(const QString& dataDir);
// Deletes the database with SQLite's companion files (journal, WAL, shared
// memory); a file already gone is fine, one that stays is std::runtime_error.
void deleteDatabase(const QString& dataDir);
// Copies the database at `databasePath` and its write-ahead log, when there
// is one, into `folder` under their own names, then reads both again and
// compares them with the copies. False when a file could not be copied or
// changed while it was copied (a writer at work): the copy may then be torn.
// Also false, at the next chunk, once `stop` is set.
bool copyDatabase(const QString& databasePath, const QString& folder, const std::atomic<bool>* stop = nullptr);

// A private folder (mode 0700) for a copy of the store, named
// "quenvex-chat-XXXXXX", with a lock file this process holds while the
// object lives. The kernel drops the lock when the process ends however it
// ends, so a folder whose lock nobody holds was left by a process that is
// gone. The destructor removes the folder.
class CopyFolder {
 public:
  // A new folder under the first of `bases` where one can be made;
  // std::runtime_error when none can.
  static std::unique_ptr<CopyFolder> make(const QStringList& bases);
  ~CopyFolder();
  CopyFolder(const CopyFolder&) = delete;
  CopyFolder& operator=(const CopyFolder&) = delete;

  const QString& path() const { return path_; }

 private:
  CopyFolder(QString base, QByteArray name, int folder, int lock);

  QString base_;
  QByteArray name_;
  QString path_;
  int folder_;
  int lock_;
};

// Where copies are made: the user's runtime folder when there is one, then
// the temporary folder.
QStringList copyFolderBases();
// Removes the copy folders under `base` that a process left behind when it
// ended without removing them: only folders of CopyFolder's naming, owned by
// this user, not symbolic links, whose lock file was held once and is held
// by nobody now. Entries inside are unlinked, never followed. The number
// removed.
int removeLeftCopies(const QString& base);

}  // namespace quenvex::app::chat_store
