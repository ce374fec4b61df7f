// The INI preferences file: types and keys come back exactly, every change is
// on disk at once, and a file that cannot be written says so.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "prefs/ini_preferences.h"

namespace quenvex::prefs {
namespace {

// Each test gets its own temporary folder. preferences points at quenvex/preferences.ini inside
// it, which does not exist until something writes it.
class IniPreferencesTest : public testing::Test {
 protected:
  QString pathOf(const QString& name) const { return dir.filePath(name); }

  // The file as another process would read it: QSettings keeps a file it has
  // seen in a per-process cache, a copy under a new name is read from disk.
  IniPreferences reopened() {
    // reopenings numbers the copies reopened-1.ini, reopened-2.ini and so on, so each copy has a
    // name QSettings has not cached yet.
    const QString copy = pathOf(QStringLiteral("reopened-%1.ini").arg(++reopenings));
    EXPECT_TRUE(QFile::copy(preferences.path(), copy));
    return IniPreferences(copy);
  }

  // Writes bytes as given, bypassing the codec, so the file can hold entries that encodeKey and
  // encodeValue could not have written.
  void writeRawFile(const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences.path()).path()));
    QFile file(preferences.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir dir;
  // This member is declared after dir, so dir already exists when pathOf runs in this initializer.
  IniPreferences preferences{pathOf(QStringLiteral("quenvex/preferences.ini"))};
  int reopenings = 0;
};

struct ValueCase {
  const char* name;
  PreferenceValue value;
};

// The cases cover both ends of qint64, signed zero, subnormal and infinite doubles, and texts that
// look like another type, like INI syntax or like the value encoding itself.
TEST_F(IniPreferencesTest, ValuesKeepTheirTypeAcrossAReopen) {
  const ValueCase cases[] = {
      {"true", true},
      {"false", false},
      {"zero", qint64{0}},
      {"negative", qint64{-42}},
      {"largest int", std::numeric_limits<qint64>::max()},
      {"smallest int", std::numeric_limits<qint64>::min()},
      {"whole double", 2.0},
      {"fraction", 0.1},
      {"negative zero", -0.0},
      {"huge double", 1e300},
      {"tiniest double", std::numeric_limits<double>::denorm_min()},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"empty text", QString()},
      {"text like a bool", QStringLiteral("true")},
      {"text like an int", QStringLiteral("42")},
      {"text like a list", QStringLiteral("a,b,c")},
      {"text like a QSettings variant", QStringLiteral("@Variant(\\0\\0\\0\\x7f)")},
      {"text like our encoding", QStringLiteral("int:5")},
      {"quotes and escapes", QStringLiteral("\"quoted\" back\\slash ;comment #hash =equals [section]")},
      {"line breaks and spaces", QStringLiteral("  first line\nsecond\r\n\tthird  ")},
      {"non-ASCII text", QStringLiteral("Grüße, Привет, 你好, سلام 🔑")},
      {"empty list", QStringList()},
      {"one-element list", QStringList{QStringLiteral("only")}},
      {"list of awkward texts",
       QStringList{QStringLiteral("a,b"), QString(), QStringLiteral("\"q\""), QStringLiteral("ü\n[x]")}},
  };
  // The case names are the keys, so names with spaces also go through the key escaping: "largest
  // int" is stored as "largest.20int".
  for (const auto& c : cases) preferences.set(QString::fromUtf8(c.name), c.value);

  auto again = reopened();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = again.get(QString::fromUtf8(c.name));
    ASSERT_TRUE(value.has_value());
    // Comparing index() first gives a clear failure when a value comes back as another
    // alternative, for example 2.0 as qint64 2.
    EXPECT_EQ(value->index(), c.value.index());
    EXPECT_EQ(*value, c.value);
    if (const double* d = std::get_if<double>(&*value)) {
      // -0.0 == 0.0 is true, so only signbit shows whether the sign of zero survived.
      EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(c.value)));
    }
  }
  EXPECT_EQ(again.keys().size(), static_cast<qsizetype>(std::size(cases)));
}

TEST_F(IniPreferencesTest, KeysComeBackExactly) {
  // The keys include '/', '\\' and '=', a key with its own '.', texts shaped like escapes (".3A"
  // is stored ".2E3A", "%41" as ".2541"), the INI default section name "General", keys that differ
  // only in case, and non-ASCII keys.
  const QString keys[] = {
      QStringLiteral("user_dynamic_config:0123abcd-ef45-6789-abcd-ef0123456789"),
      QStringLiteral("group/child"),
      QStringLiteral("/leading/and/trailing/"),
      QStringLiteral("back\\slash"),
      QStringLiteral("with spaces and = signs"),
      QStringLiteral("dotted.key"),
      QStringLiteral(".3A"),
      QStringLiteral("%41"),
      QStringLiteral("General"),
      QStringLiteral("Case"),
      QStringLiteral("case"),
      QStringLiteral("ключ"),
      QStringLiteral("键🔑"),
  };
  // Each key gets its own index as value, so a lookup that returns another key's entry shows up.
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) preferences.set(keys[i], qint64{i});

  auto again = reopened();
  QStringList expected;
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) {
    SCOPED_TRACE(keys[i].toStdString());
    EXPECT_EQ(again.getInt(keys[i]), i);
    expected.append(keys[i]);
  }
  QStringList listed = again.keys();
  // keys() promises no order, so both lists are sorted before comparing.
  listed.sort();
  expected.sort();
  EXPECT_EQ(listed, expected);
  // No key turned into a QSettings group.
  EXPECT_TRUE(QSettings(again.path(), QSettings::IniFormat).childGroups().isEmpty());
}

TEST_F(IniPreferencesTest, RemoveAndClearAreOnDiskAtOnce) {
  preferences.set(QStringLiteral("app_locale"), QStringLiteral("fa"));
  preferences.set(QStringLiteral("push_notifications_enabled"), true);

  preferences.remove(QStringLiteral("app_locale"));
  // Removing a key that is already gone must not throw.
  preferences.remove(QStringLiteral("app_locale"));
  // The reopened copy shows what is on disk, not what this object's QSettings cached.
  EXPECT_EQ(reopened().keys(), QStringList{QStringLiteral("push_notifications_enabled")});
  EXPECT_EQ(preferences.get(QStringLiteral("app_locale")), std::nullopt);

  preferences.clear();
  EXPECT_TRUE(reopened().keys().isEmpty());
}

TEST_F(IniPreferencesTest, EntriesThatCannotBeDecodedCountAsAbsent) {
  // Each line breaks one rule: no type, a bad text for its type, an unknown type, the bad escape
  // ".ZZ", or a section that makes the key "group/child". Only "kept" is written as encodeKey and
  // encodeValue would write it.
  writeRawFile(
      "[General]\n"
      "untyped=hello\n"
      "bad_bool=bool:yes\n"
      "bad_int=int:12x\n"
      "bad_double=double:twelve\n"
      "bad_list=list:[1,2]\n"
      "broken_list=list:[\n"
      "unknown_type=colour:red\n"
      "bad.ZZescape=string:x\n"
      "kept=string:fine\n"
      "[group]\n"
      "child=string:x\n");
  // "group/child" is looked up as "group.2Fchild", which the file does not have, while the stored
  // "group/child" is refused by decodeKey because of its unescaped '/'.
  for (const char* key : {"untyped", "bad_bool", "bad_int", "bad_double", "bad_list", "broken_list",
                          "unknown_type", "group/child"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(preferences.get(QString::fromUtf8(key)), std::nullopt);
  }
  EXPECT_EQ(preferences.keys(), QStringList{QStringLiteral("kept")});
  EXPECT_EQ(preferences.getString(QStringLiteral("kept")), QStringLiteral("fine"));
}

// Places no one can write, root included: a folder that cannot be made (its
// parent is a file), and a file that is a folder. Reading finds nothing.
TEST_F(IniPreferencesTest, ChangesThatCannotBeWrittenThrow) {
  // A plain file, so no folder can be made beneath it.
  QFile blocker(pathOf(QStringLiteral("a-file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder with an INI file's name, so it cannot be opened as a file.
  ASSERT_TRUE(QDir().mkpath(pathOf(QStringLiteral("a-folder.ini"))));

  const QString key = QStringLiteral("app_locale");
  IniPreferences underAFile(pathOf(QStringLiteral("a-file/preferences.ini")));
  EXPECT_THROW(underAFile.set(key, QStringLiteral("en")), PreferencesException);
  // Reading a location that cannot be written gives nothing rather than throwing.
  EXPECT_EQ(underAFile.get(key), std::nullopt);
  EXPECT_TRUE(underAFile.keys().isEmpty());

  IniPreferences aFolder(pathOf(QStringLiteral("a-folder.ini")));
  EXPECT_THROW(aFolder.set(key, QStringLiteral("en")), PreferencesException);
  EXPECT_THROW(aFolder.remove(key), PreferencesException);
  EXPECT_THROW(aFolder.clear(), PreferencesException);

  try {
    underAFile.set(key, QStringLiteral("en"));
  } catch (const PreferencesException& failure) {
    // The message must name the path, so a log shows which file failed.
    EXPECT_NE(QString::fromUtf8(failure.what()).indexOf(underAFile.path()), -1) << failure.what();
  }
}

// Lines QSettings cannot parse do not stop a write; the write drops them.
TEST_F(IniPreferencesTest, AFileWithUnparsableLinesIsStillWritten) {
  // The unclosed "[General" and the line without '=' cannot be parsed, so QSettings reports a
  // FormatError. writeThrough does not count that as a failure, and the entry written correctly
  // survives alongside the new one.
  writeRawFile("[General\nno equals sign here\nkept=string:fine\n");
  preferences.set(QStringLiteral("app_locale"), QStringLiteral("es"));
  auto again = reopened();
  EXPECT_EQ(again.getString(QStringLiteral("app_locale")), QStringLiteral("es"));
  EXPECT_EQ(again.getString(QStringLiteral("kept")), QStringLiteral("fine"));
}

class DefaultPreferencesTest : public testing::Test {
 protected:
  // Clears the static default, so a later defaultInstance call in another test does not reuse this
  // test's store.
  void TearDown() override { Preferences::setDefaultInstance(nullptr); }
};

TEST_F(DefaultPreferencesTest, IsTheIniFileInTheXdgConfigFolderUnlessATestInstalledAnother) {
  QTemporaryDir config;
  // QStandardPaths takes the generic config folder from XDG_CONFIG_HOME, so pointing it at a
  // temporary folder keeps the real configuration out of the test.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString expected = config.path() + QStringLiteral("/quenvex/preferences.ini");
  EXPECT_EQ(IniPreferences::defaultPath(), expected);

  // This is an IniPreferences only if no store was installed before, which the TearDown reset
  // ensures for tests of this fixture.
  auto application = std::dynamic_pointer_cast<IniPreferences>(Preferences::defaultInstance());
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(application->path(), expected);
  application->set(QStringLiteral("intro_seen_version"), qint64{3});
  // The file appears on the first write, not when the store is created.
  EXPECT_TRUE(QFile::exists(expected));

  auto fake = std::make_shared<InMemoryPreferences>();
  Preferences::setDefaultInstance(fake);
  // The store installed by setDefaultInstance is returned as it is, with no new INI store created.
  EXPECT_EQ(Preferences::defaultInstance(), fake);
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quenvex::prefs
