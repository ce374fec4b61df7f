#pragma once
// A folder this process cannot write while the object lives: its mode made
// 0555 and, where that does not stop a write (root passes over modes), the
// file system's immutable flag set as well. Both are undone at the end.
// `holds()` tells whether a write into the folder really fails now.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace quenvex::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(QString path) : path_(std::move(path)), permissions_(QFile::permissions(path_)) {
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::ExeOther);
    if (!canWrite()) return;
    immutable_ = setImmutable(true);
  }
  ~ReadOnlyFolder() {
    if (immutable_) setImmutable(false);
    QFile::setPermissions(path_, permissions_);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool holds() const { return !canWrite(); }

 private:
  // Makes a new entry in the folder, as SQLite makes its journal.
  bool canWrite() const {
    QFile probe(QDir(path_).filePath(QStringLiteral(".write-probe")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    probe.close();
    probe.remove();
    return true;
  }

  bool setImmutable(bool on) const {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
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
  QFile::Permissions permissions_;
  bool immutable_ = false;
};

}  // namespace quenvex::test
