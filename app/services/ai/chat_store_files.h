#pragma once
// Where the chat store lives, and removing it: the one access layer the
// chat repository and the first-run reset share.
#include <QString>

namespace quenvex::app::chat_store {

inline constexpr const char* kDatabaseName = "chat.db";

// $XDG_DATA_HOME/quenvex/chat.db, or `dataDir`/chat.db.
QString databasePath(const QString& dataDir);
// Deletes the database with SQLite's companion files (journal, WAL, shared
// memory); a file already gone is fine, one that stays is std::runtime_error.
void deleteDatabase(const QString& dataDir);
// Copies the database at `databasePath` and its write-ahead log, when there
// is one, into `folder` under their own names. False when a file could not
// be copied or changed while it was copied (a writer at work): the copy may
// then be torn.
bool copyDatabase(const QString& databasePath, const QString& folder);

}  // namespace quenvex::app::chat_store
