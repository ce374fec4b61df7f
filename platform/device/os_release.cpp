/*
 * Finds a key in os-release text line by line. Comment lines are skipped, the last matching
 * assignment is kept, quotes are removed by shell-like rules, and an empty value is reported as
 * absent.
 */
#include "device/os_release.h"

#include <QStringList>

namespace quenvex::device {
namespace {

// "..." may escape \" \\ \$ \` with a backslash; '...' is literal; a bare
// value is taken as it stands.
QString unquoted(QStringView value) {
  if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') {
    return value.mid(1, value.size() - 2).toString();
  }
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
    const QStringView inner = value.mid(1, value.size() - 2);
    QString out;
    for (qsizetype i = 0; i < inner.size(); ++i) {
      // A backslash is dropped and the character after it is kept whatever it is, so 1\"2\\3 gives
      // 1"2\3; a lone backslash at the end is kept.
      if (inner[i] == u'\\' && i + 1 < inner.size()) ++i;
      out.append(inner[i]);
    }
    return out;
  }
  return value.toString();
}

}  // namespace

std::optional<QString> osReleaseValue(const QString& text, const QString& key) {
  std::optional<QString> found;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QStringView assignment = QStringView(line).trimmed();
    // Trimming comes first, so indented comment lines are skipped as well.
    if (assignment.startsWith(u'#')) continue;
    const qsizetype equals = assignment.indexOf(u'=');
    // A line without '=' (-1) or starting with it (0) is skipped. The key must match exactly, so
    // "VERSION_ID = x" does not count: its key part is "VERSION_ID " with a trailing space.
    if (equals <= 0 || assignment.left(equals) != key) continue;
    found = unquoted(assignment.mid(equals + 1).trimmed());
  }
  // A value that is empty, even the quoted "", is reported as absent.
  if (found && found->isEmpty()) return std::nullopt;
  return found;
}

}  // namespace quenvex::device
