#include "services/ai/chat_store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenvex::app::chat_store {
namespace {

constexpr std::array<const char*, 3> kCompanionSuffixes = {"-journal", "-wal", "-shm"};
constexpr char kCopyPrefix[] = "quenvex-chat-";
constexpr int kCopySuffixLength = 6;  // mkdtemp's XXXXXX
constexpr char kLockName[] = "lock";

void deleteStoreFile(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.remove() || !QFile::exists(path)) return;
  throw std::runtime_error(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()).toStdString());
}

// A file descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// `missing` tells a file that is not there from one that cannot be read.
Fd openToRead(const QString& path, bool* missing = nullptr) {
  Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
  if (missing) *missing = !fd && errno == ENOENT;
  return fd;
}

Fd createNew(const QString& path) {
  return Fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Reads until `size` bytes or the end of the file: fewer only at the end;
// -1 on an error.
qint64 readFull(int fd, char* into, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool writeFull(int fd, const char* from, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// The whole of `from` appended to `to`, one chunk at a time.
bool streamInto(int from, int to, char* buffer, const std::atomic<bool>* stop) {
  for (;;) {
    if (stopped(stop)) return false;
    const qint64 n = readFull(from, buffer, kCopyChunk);
    if (n < 0 || !writeFull(to, buffer, n)) return false;
    if (n < kCopyChunk) return true;
  }
}

// Whether the two files hold the same bytes, read one chunk at a time.
bool sameBytes(int one, int other, char* a, char* b, const std::atomic<bool>* stop) {
  if (one < 0 || other < 0) return false;
  for (;;) {
    if (stopped(stop)) return false;
    const qint64 n = readFull(one, a, kCopyChunk);
    const qint64 m = readFull(other, b, kCopyChunk);
    if (n < 0 || n != m || std::memcmp(a, b, static_cast<size_t>(n)) != 0) return false;
    if (n < kCopyChunk) return true;
  }
}

// The names in an open folder, but "." and "..".
std::vector<QByteArray> entriesOf(int folder) {
  std::vector<QByteArray> names;
  Fd listing(::dup(folder));
  DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
  if (!dir) return names;
  listing.release();
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the copy folder open as `folder` and named `name` in `base`: its
// files are unlinked (a link itself, never what it points to); a folder
// inside is not ours and keeps the whole from being removed. The name is
// removed only while it still names the folder that was emptied.
bool removeCopyFolder(int base, const char* name, int folder) {
  for (const QByteArray& entry : entriesOf(folder)) {
    struct stat info {};
    if (::fstatat(folder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
      ::unlinkat(folder, entry.constData(), 0);
    }
  }
  struct stat opened {}, named {};
  return ::fstat(folder, &opened) == 0 && ::fstatat(base, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named) &&
         ::unlinkat(base, name, AT_REMOVEDIR) == 0;
}

bool namedAsACopy(const QByteArray& name) {
  if (!name.startsWith(kCopyPrefix) || name.size() != qsizetype(sizeof kCopyPrefix) - 1 + kCopySuffixLength) return false;
  for (char c : name.mid(sizeof kCopyPrefix - 1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes `name` in `base` when it is a copy folder of this user's whose
// owner is gone.
bool removeWhenLeft(int base, const QByteArray& name) {
  struct stat named {};
  if (::fstatat(base, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
      named.st_uid != ::geteuid()) {
    return false;
  }
  Fd folder(::openat(base, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!folder || ::fstat(folder.get(), &opened) != 0 || !sameFile(opened, named)) return false;
  // No lock file: a folder being made this moment, or not one of ours.
  Fd lock(::openat(folder.get(), kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held {};
  if (!lock || ::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return false;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its owner is alive
  // The owner writes its lock file only once it holds the lock: an empty one
  // is a folder whose owner has not taken its lock yet.
  if (::fstat(lock.get(), &held) != 0 || held.st_size == 0) return false;
  return removeCopyFolder(base, name.constData(), folder.get());
}

}  // namespace

QString databasePath(const QString& dataDir) { return QDir(dataDir).filePath(QString::fromLatin1(kDatabaseName)); }

void deleteDatabase(const QString& dataDir) {
  const QString database = databasePath(dataDir);
  deleteStoreFile(database);
  for (const char* suffix : kCompanionSuffixes) deleteStoreFile(database + QString::fromLatin1(suffix));
}

bool copyDatabase(const QString& databasePath, const QString& folder, const std::atomic<bool>* stop) {
  const QString logPath = databasePath + QStringLiteral("-wal");
  const auto copyOf = [&](const QString& path) { return QDir(folder).filePath(QFileInfo(path).fileName()); };
  // Not cleared first: a small store touches only the pages it fills.
  const auto buffers = std::make_unique_for_overwrite<char[]>(2 * kCopyChunk);
  char* const buffer = buffers.get();
  char* const other = buffer + kCopyChunk;

  Fd database = openToRead(databasePath);
  Fd databaseCopy = createNew(copyOf(databasePath));
  if (!database || !databaseCopy || !streamInto(database.get(), databaseCopy.get(), buffer, stop)) return false;
  bool noLog = false;
  Fd log = openToRead(logPath, &noLog);
  // A log that is there but cannot be read would leave the newest lines out.
  const bool hadLog = static_cast<bool>(log);
  if (!hadLog && !noLog) return false;
  if (hadLog) {
    Fd logCopy = createNew(copyOf(logPath));
    if (!logCopy || !streamInto(log.get(), logCopy.get(), buffer, stop)) return false;
  }

  // Both read again after both were read: a write between the first reading
  // of a byte and its second shows, so a copy torn by a writer is not taken.
  database = openToRead(databasePath);
  if (!sameBytes(database.get(), openToRead(copyOf(databasePath)).get(), buffer, other, stop)) return false;
  log = openToRead(logPath, &noLog);
  if (hadLog ? !log : !noLog) return false;
  return !hadLog || sameBytes(log.get(), openToRead(copyOf(logPath)).get(), buffer, other, stop);
}

CopyFolder::CopyFolder(QString base, QByteArray name, int folder, int lock)
    : base_(std::move(base)), name_(std::move(name)), path_(QDir(base_).filePath(QFile::decodeName(name_))), folder_(folder), lock_(lock) {}

std::unique_ptr<CopyFolder> CopyFolder::make(const QStringList& bases) {
  for (const QString& base : bases) {
    if (base.isEmpty()) continue;
    QByteArray path = QFile::encodeName(QDir(base).filePath(QString::fromLatin1(kCopyPrefix) + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(path.data())) continue;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    Fd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd lock(folder ? ::openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
    int locked = -1;
    while (lock && (locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    // Written only under the lock: see removeWhenLeft.
    const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n';
    if (locked == 0 && writeFull(lock.get(), owner.constData(), owner.size())) {
      return std::unique_ptr<CopyFolder>(new CopyFolder(base, name, folder.release(), lock.release()));
    }
    Fd parent(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder && parent) removeCopyFolder(parent.get(), name.constData(), folder.get());
  }
  throw std::runtime_error("cannot make a private folder for a copy of the chat store");
}

CopyFolder::~CopyFolder() {
  const Fd parent(::open(QFile::encodeName(base_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent) removeCopyFolder(parent.get(), name_.constData(), folder_);
  // The lock goes last: until the folder is gone, no one else removes it.
  ::close(lock_);
  ::close(folder_);
}

QStringList copyFolderBases() {
  QStringList bases;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) bases.append(runtime);
  if (!bases.contains(QDir::tempPath())) bases.append(QDir::tempPath());
  return bases;
}

int removeLeftCopies(const QString& base) {
  const Fd folder(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  int removed = 0;
  for (const QByteArray& name : entriesOf(folder.get())) {
    if (namedAsACopy(name) && removeWhenLeft(folder.get(), name)) ++removed;
  }
  return removed;
}

}  // namespace quenvex::app::chat_store
