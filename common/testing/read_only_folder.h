#pragma once
// A folder (or a file) this process cannot write while the object lives: its
// mode made 0555 (0444 for a file) and, where that does not stop a write
// (root passes over modes), the file system's immutable flag set as well.
// Both are undone at the end. `holds()` tells whether a write really fails
// now: a new entry in the folder, or opening the file for writing.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace quenvex::test {

class ReadOnlyPath {
 public:
  enum class Kind { Folder, File };

  ReadOnlyPath(QString path, Kind kind) : path_(std::move(path)), kind_(kind), permissions_(QFile::permissions(path_)) {
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path_, kind_ == Kind::Folder ? read | enter : read);
    if (!canWrite()) return;
    immutable_ = setImmutable(true);
  }
  ~ReadOnlyPath() {
    if (immutable_) setImmutable(false);
    QFile::setPermissions(path_, permissions_);
  }
  ReadOnlyPath(const ReadOnlyPath&) = delete;
  ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

  bool holds() const { return !canWrite(); }

 private:
  bool canWrite() const {
    if (kind_ == Kind::File) {
      const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    }
    // Makes a new entry in the folder, as SQLite makes its journal.
    QFile probe(QDir(path_).filePath(QStringLiteral(".write-probe")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    probe.close();
    probe.remove();
    return true;
  }

  bool setImmutable(bool on) const {
    const int fd = ::open(QFile::encodeName(path_).constData(), kind_ == Kind::Folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  QString path_;
  Kind kind_;
  QFile::Permissions permissions_;
  bool immutable_ = false;
};

class ReadOnlyFolder : public ReadOnlyPath {
 public:
  explicit ReadOnlyFolder(QString path) : ReadOnlyPath(std::move(path), Kind::Folder) {}
};

class ReadOnlyFile : public ReadOnlyPath {
 public:
  explicit ReadOnlyFile(QString path) : ReadOnlyPath(std::move(path), Kind::File) {}
};

}  // namespace quenvex::test
