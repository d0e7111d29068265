// The settings store (module config): defaults, reading the stored file,
// the exact form of a save, recent folders and failures that stay silent.
#include "skava/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace skava;

namespace {

// What a save of the untouched defaults writes.
const char* const DEFAULTS_TEXT = R"({
  "recent_folders": [],
  "max_recent": 10,
  "slideshow_interval": 5,
  "slideshow_order": "sequential",
  "boss_key": "Ctrl+`",
  "window_positions": {},
  "volume": 100,
  "grid_max_columns": 4
})";

// Returns a marker text instead of an empty array when the file cannot be opened, so a missing
// file never equals an expected content.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// QVERIFY and QCOMPARE return from this helper, not from the calling test, so the test goes on
// after a failed write, though it is already marked as failed.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The value's dump() text; tests compare values of any type as these strings, which have no
// spaces, as in {"viewer":[10,20]}.
QString text_of(const Json& value) { return QString::fromStdString(value.dump()); }

// Anything that is not a list, and any item that is not a string, becomes a marked text such as
// <5>, so a wrong type shows up in the failure message instead of being dropped.
QStringList string_list(const Json& value) {
    QStringList out;
    if (!value.is_array())
        return {"<not a list: " + text_of(value) + ">"};
    for (const Json& item : value)
        out.append(item.is_string() ? QString::fromStdString(item.get<std::string>()) : "<" + text_of(item) + ">");
    return out;
}

}  // namespace

// Slots are declared here and defined below; a slot with a _data twin runs once for each row added
// there.
class ConfigTest : public QObject {
    Q_OBJECT

private slots:
    void missing_file_gives_defaults_and_writes_nothing();
    void defaults_serialize_in_table_order();
    void partial_file_merges_over_defaults();
    void unknown_keys_are_kept_after_defaults_through_saves();

    void unusable_file_gives_defaults_until_the_next_change_data();
    void unusable_file_gives_defaults_until_the_next_change();

    void save_writes_the_exact_text();

    void add_recent_folder_data();
    void add_recent_folder();

    void typed_readers_fall_back_for_other_types_data();
    void typed_readers_fall_back_for_other_types();

    void unwritable_store_keeps_changes_in_memory_data();
    void unwritable_store_keeps_changes_in_memory();

    void save_replaces_the_file_atomically();

    void settings_folder_lies_below_home();
    void program_store_uses_the_home_settings_folder();
};

// Building a store creates its folder, even several levels deep, but writes no file, and reading
// values does not write one either.
void ConfigTest::missing_file_gives_defaults_and_writes_nothing() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + "/not/yet/there";

    Config store(folder);
    QCOMPARE(store.CONFIG_DIR, folder);
    QCOMPARE(store.CONFIG_FILE, folder + "/settings.json");
    // The folder did not exist before; the constructor made it and every missing parent.
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(!QFile::exists(store.CONFIG_FILE));

    QCOMPARE(text_of(store.get("recent_folders")), QStringLiteral("[]"));
    QCOMPARE(store.get_int("max_recent", -1), 10);
    QCOMPARE(store.get_int("slideshow_interval", -1), 5);
    QCOMPARE(store.get_string("slideshow_order", {}), QStringLiteral("sequential"));
    QCOMPARE(store.get_string("boss_key", {}), QStringLiteral("Ctrl+`"));
    QCOMPARE(text_of(store.get("window_positions")), QStringLiteral("{}"));
    QCOMPARE(store.get_int("volume", -1), 100);
    QCOMPARE(store.get_int("grid_max_columns", -1), 4);
    // A key outside the table reads as null, or as the fallback when one is passed.
    QVERIFY(store.get("no_such_key").is_null());
    QCOMPARE(text_of(store.get("no_such_key", 7)), QStringLiteral("7"));
    QVERIFY(!QFile::exists(store.CONFIG_FILE));

    // The first change writes the whole table.
    store.set("volume", 100);
    QCOMPARE(read_bytes(store.CONFIG_FILE), QByteArray(DEFAULTS_TEXT));
}

// serialize_settings indents by two spaces, keeps keys in table order rather than sorting them,
// and ends with the closing brace and no newline, exactly as DEFAULTS_TEXT spells it.
void ConfigTest::defaults_serialize_in_table_order() {
    QCOMPARE(QByteArray::fromStdString(serialize_settings(DEFAULTS())), QByteArray(DEFAULTS_TEXT));
}

// A file with a single key overrides just that key; the others keep their defaults.
void ConfigTest::partial_file_merges_over_defaults() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray stored = R"({"grid_max_columns": 6})";
    write_bytes(root.path() + "/settings.json", stored);

    Config store(root.path());
    QCOMPARE(store.get_int("grid_max_columns", -1), 6);
    QCOMPARE(store.get_int("max_recent", -1), 10);
    QCOMPARE(store.get_int("volume", -1), 100);
    QCOMPARE(store.get_string("slideshow_order", {}), QStringLiteral("sequential"));
    QCOMPARE(read_bytes(store.CONFIG_FILE), stored);  // reading never writes

    // save writes even though nothing changed, filling in every default, with the stored 6 for
    // grid_max_columns.
    QVERIFY(store.save());
    QCOMPARE(read_bytes(store.CONFIG_FILE), QByteArray(R"({
  "recent_folders": [],
  "max_recent": 10,
  "slideshow_interval": 5,
  "slideshow_order": "sequential",
  "boss_key": "Ctrl+`",
  "window_positions": {},
  "volume": 100,
  "grid_max_columns": 6
})"));
}

// Keys outside the table survive reading and saving. They are written after the table's keys, in
// the order the file had them (zeta before alpha), while the table's keys keep table order
// whatever order the file used.
void ConfigTest::unknown_keys_are_kept_after_defaults_through_saves() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    write_bytes(root.path() + "/settings.json",
                R"({"zeta": 1, "volume": 30, "alpha": {"k": [1, "two"]},
                    "window_positions": {"viewer": [10, 20]}, "grid_max_columns": 6})");

    {
        Config store(root.path());
        // A stored object replaces the default object as a whole.
        QCOMPARE(text_of(store.get("window_positions")), QStringLiteral(R"({"viewer":[10,20]})"));
        QCOMPARE(text_of(store.get("alpha")), QStringLiteral(R"({"k":[1,"two"]})"));
        store.set("slideshow_interval", 7);
        // add_recent_folder saves at once, as set does, so the store opened below sees both
        // changes.
        store.add_recent_folder("/media/pics");
    }
    {
        // A fresh store reads the file the first one left; its own change makes it save, and the
        // expected text checks that save.
        Config reopened(root.path());
        reopened.set("volume", 31);
        QCOMPARE(read_bytes(reopened.CONFIG_FILE), QByteArray(R"({
  "recent_folders": [
    "/media/pics"
  ],
  "max_recent": 10,
  "slideshow_interval": 7,
  "slideshow_order": "sequential",
  "boss_key": "Ctrl+`",
  "window_positions": {
    "viewer": [
      10,
      20
    ]
  },
  "volume": 31,
  "grid_max_columns": 6,
  "zeta": 1,
  "alpha": {
    "k": [
      1,
      "two"
    ]
  }
})"));
    }
}

// Each row holds bytes the reader must reject as a whole rather than take in part. The store then
// holds the defaults and leaves the file as it was, and the next change writes the defaults with
// that change over them.
void ConfigTest::unusable_file_gives_defaults_until_the_next_change_data() {
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("malformed JSON") << QByteArray(R"({"volume": 5,)");
    // Only one complete object with nothing after it is accepted: trailing text or a second object
    // rejects the whole file, not just the tail.
    QTest::newRow("text after the object") << QByteArray(R"({"volume": 5} extra)");
    QTest::newRow("two objects") << QByteArray(R"({"volume": 5}{"volume": 6})");
    QTest::newRow("comment before the object") << QByteArray("// settings\n{\"volume\": 5}");
    // Well-formed JSON whose top level is not an object is rejected too.
    QTest::newRow("top-level array") << QByteArray(R"([{"volume": 5}])");
    QTest::newRow("top-level number") << QByteArray("42");
    QTest::newRow("top-level text") << QByteArray(R"("volume")");
    QTest::newRow("top-level null") << QByteArray("null");
    // Strings must be valid UTF-8; a bad byte inside a string makes the whole file unusable.
    QTest::newRow("Latin-1 byte inside a text") << QByteArray("{\"volume\": 5, \"boss_key\": \"Ctrl+\xe9\"}");
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("{\"volume\": 5, \"boss_key\": \"\xed\xa0\x80\"}");
    // The length is passed because the bytes contain zeros, which would otherwise end the literal
    // early.
    QTest::newRow("UTF-16 with byte order mark")
        << QByteArray("\xff\xfe{\0\"\0v\0\"\0:\0 \0005\0}\0", 18);
    QTest::newRow("empty file") << QByteArray();
}

void ConfigTest::unusable_file_gives_defaults_until_the_next_change() {
    QFETCH(QByteArray, stored);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.path() + "/settings.json";
    write_bytes(file, stored);

    Config store(root.path());
    // Compared by dump text with DEFAULTS(), so not even the volume of 5 from rows that open with
    // a well-formed pair may get through.
    QCOMPARE(text_of(store.data()), text_of(DEFAULTS()));
    // Rejecting the file neither rewrites it nor removes it.
    QCOMPARE(read_bytes(file), stored);

    // This change saves over the unusable file: volume 50 replaces the default 100, and every
    // other key is a default.
    store.set("volume", 50);
    QCOMPARE(read_bytes(file), QByteArray(R"({
  "recent_folders": [],
  "max_recent": 10,
  "slideshow_interval": 5,
  "slideshow_order": "sequential",
  "boss_key": "Ctrl+`",
  "window_positions": {},
  "volume": 50,
  "grid_max_columns": 4
})"));
}

void ConfigTest::save_writes_the_exact_text() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Config store(root.path());

    // These C++ literals hold raw UTF-8 and raw control bytes; the expected text below holds their
    // escaped forms.
    store.set("recent_folders", Json::array({"C:\\Users\\Jos\u00e9\\Pictures", "/home/u/\U0001F600",
                                             "tab\there \"quoted\" \x01\x7f"}));
    store.set("window_positions",
              Json::object({{"viewer", Json::object({{"x", -10}, {"y", 20}, {"tags", Json::array()},
                                                     {"extra", Json::object()}})}}));
    store.set("boss_key", "Ctrl+\u00c4");
    store.set("flag", true);
    // A null value is kept as a key holding null, not dropped.
    store.set("nothing", nullptr);
    store.set("\u00fcber", "\u4e2d");

    const QByteArray expected = R"({
  "recent_folders": [
    "C:\\Users\\Jos\u00e9\\Pictures",
    "/home/u/\ud83d\ude00",
    "tab\there \"quoted\" \u0001\u007f"
  ],
  "max_recent": 10,
  "slideshow_interval": 5,
  "slideshow_order": "sequential",
  "boss_key": "Ctrl+\u00c4",
  "window_positions": {
    "viewer": {
      "x": -10,
      "y": 20,
      "tags": [],
      "extra": {}
    }
  },
  "volume": 100,
  "grid_max_columns": 4,
  "flag": true,
  "nothing": null,
  "\u00fcber": "\u4e2d"
})";
    QCOMPARE(read_bytes(store.CONFIG_FILE), expected);
    // The file is exactly what serialize_settings gives for the table in memory, so a save adds
    // nothing of its own around that text.
    QCOMPARE(QByteArray::fromStdString(serialize_settings(store.data())), expected);

    // What was written reads back as the same table.
    Config reopened(root.path());
    // Reading the escapes back gives the same values, non-ASCII ones included.
    QCOMPARE(text_of(reopened.data()), text_of(store.data()));
    QCOMPARE(reopened.get_string("boss_key", {}), QString::fromUtf8("Ctrl+\u00c4"));
}

// Each row starts from the given file, or from none, adds the folders in order and expects the
// resulting list, newest first.
void ConfigTest::add_recent_folder_data() {
    QTest::addColumn<QByteArray>("stored");  // settings file content; empty for none
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("recent");

    QTest::newRow("first folder") << QByteArray() << QStringList{"/a"} << QStringList{"/a"};
    // Adding a folder already in the list moves it to the front instead of adding it again: /a,
    // /b, /a gives [/a, /b].
    QTest::newRow("same folder twice stays once at the front")
        << QByteArray() << QStringList{"/a", "/b", "/a"} << QStringList{"/a", "/b"};

    // With eleven additions and the default max_recent of 10, /f1 falls off, and the list runs
    // from /f11 down to /f2.
    QStringList eleven, ten_newest;
    for (int i = 1; i <= 11; ++i)
        eleven.append(QString("/f%1").arg(i));
    for (int i = 11; i >= 2; --i)
        ten_newest.append(QString("/f%1").arg(i));
    QTest::newRow("eleven folders keep the ten newest") << QByteArray() << eleven << ten_newest;

    // The limit comes from the stored max_recent and applies to stored entries too: one addition
    // to five stored folders leaves /new, /1, /2.
    QTest::newRow("stored max_recent of 3 cuts the list")
        << QByteArray(R"({"max_recent": 3, "recent_folders": ["/1", "/2", "/3", "/4", "/5"]})")
        << QStringList{"/new"} << QStringList{"/new", "/1", "/2"};
    // Paths are compared exactly, so a difference in case makes two entries.
    QTest::newRow("paths differing only in case are two entries")
        << QByteArray() << QStringList{"/Pics", "/pics"} << QStringList{"/pics", "/Pics"};
    QTest::newRow("stored entry moves to the front")
        << QByteArray(R"({"recent_folders": ["/x", "/y", "/z"]})") << QStringList{"/y"}
        << QStringList{"/y", "/x", "/z"};
    // The stored list already holds /a twice; adding /a removes only the first copy and puts /a in
    // front, so the later copy stays and the list keeps three entries.
    QTest::newRow("only the first occurrence is removed")
        << QByteArray(R"({"recent_folders": ["/a", "/b", "/a"]})") << QStringList{"/a"}
        << QStringList{"/a", "/b", "/a"};
    QTest::newRow("non-ASCII path")
        << QByteArray() << QStringList{QString::fromUtf8("/home/u/Caf\u00e9 \U0001F600")}
        << QStringList{QString::fromUtf8("/home/u/Caf\u00e9 \U0001F600")};
    // A max_recent that is not an integer counts as 10: ten stored folders plus one new one keep
    // ten, dropping /10.
    QTest::newRow("max_recent of another type counts as ten")
        << QByteArray(R"({"max_recent": "3", "recent_folders": ["/1", "/2", "/3", "/4", "/5",
                                                               "/6", "/7", "/8", "/9", "/10"]})")
        << QStringList{"/new"}
        << QStringList{"/new", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"};
    // A recent_folders value that is not a list is replaced by a new list holding only the added
    // folder.
    QTest::newRow("recent_folders of another type starts a new list")
        << QByteArray(R"({"recent_folders": "/a"})") << QStringList{"/a"} << QStringList{"/a"};
}

void ConfigTest::add_recent_folder() {
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, added);
    QFETCH(QStringList, recent);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (!stored.isEmpty())
        write_bytes(root.path() + "/settings.json", stored);

    Config store(root.path());
    for (const QString& folder : added)
        store.add_recent_folder(folder);
    QCOMPARE(string_list(store.get("recent_folders")), recent);

    // Every addition is saved at once.
    Config reopened(root.path());
    QCOMPARE(string_list(reopened.get("recent_folders")), recent);
}

// get_int accepts only whole numbers that fit in an int, and get_string only strings; every other
// value gives the caller's fallback.
void ConfigTest::typed_readers_fall_back_for_other_types_data() {
    QTest::addColumn<QByteArray>("value");  // the stored JSON value of "volume"
    QTest::addColumn<int>("as_int");        // get_int with fallback 99
    QTest::addColumn<QString>("as_string"); // get_string with fallback "fallback"

    const QString fallback = "fallback";
    QTest::newRow("whole number") << QByteArray("6") << 6 << fallback;
    QTest::newRow("negative number") << QByteArray("-3") << -3 << fallback;
    QTest::newRow("largest int") << QByteArray("2147483647") << 2147483647 << fallback;
    // -2147483647 - 1 spells INT_MIN without a literal that overflows int.
    QTest::newRow("smallest int") << QByteArray("-2147483648") << int(-2147483647 - 1) << fallback;
    // A number written as text counts only as text: get_int falls back, get_string returns 6 as
    // text.
    QTest::newRow("number as text") << QByteArray(R"("6")") << 99 << "6";
    QTest::newRow("non-ASCII text") << QByteArray(R"("Caf\u00e9")") << 99 << QString::fromUtf8("Caf\u00e9");
    // A fraction is neither rounded nor truncated: 6.5 gives the fallback.
    QTest::newRow("fraction") << QByteArray("6.5") << 99 << fallback;
    QTest::newRow("truth value") << QByteArray("true") << 99 << fallback;
    QTest::newRow("null") << QByteArray("null") << 99 << fallback;
    QTest::newRow("list") << QByteArray("[6]") << 99 << fallback;
    QTest::newRow("object") << QByteArray("{}") << 99 << fallback;
    // One past either end of the int range falls back rather than wrapping, and so do the values
    // that need 64 bits.
    QTest::newRow("just above int") << QByteArray("2147483648") << 99 << fallback;
    QTest::newRow("just below int") << QByteArray("-2147483649") << 99 << fallback;
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << 99 << fallback;
    QTest::newRow("2^64-1") << QByteArray("18446744073709551615") << 99 << fallback;
}

void ConfigTest::typed_readers_fall_back_for_other_types() {
    QFETCH(QByteArray, value);
    QFETCH(int, as_int);
    QFETCH(QString, as_string);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The value is placed into the file as JSON text, so each row's bytes go through the same
    // parse as a real settings file.
    write_bytes(root.path() + "/settings.json", R"({"volume": )" + value + "}");

    Config store(root.path());
    QCOMPARE(store.get_int("volume", 99), as_int);
    QCOMPARE(store.get_string("volume", "fallback"), as_string);
    // The plain reader hands the value over as stored.
    QCOMPARE(text_of(store.get("volume", 0)), text_of(Json::parse(value.constData())));
}

// Two ways to keep the store from writing: a regular file where a parent folder has to go, or a
// folder where settings.json has to go; a trailing slash in blocker marks the second kind.
void ConfigTest::unwritable_store_keeps_changes_in_memory_data() {
    QTest::addColumn<QString>("blocker");  // a regular file, or a folder where the settings file belongs
    QTest::addColumn<QString>("folder");   // the settings folder, both below the temporary folder

    QTest::newRow("parent of the settings folder is a regular file") << "parent" << "parent/settings";
    QTest::newRow("settings file is a folder") << "settings/settings.json/" << "settings";
}

void ConfigTest::unwritable_store_keeps_changes_in_memory() {
    QFETCH(QString, blocker);
    QFETCH(QString, folder);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Trailing slash: create that folder path; otherwise write a plain file under that name.
    if (blocker.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(root.path() + u'/' + blocker));
    } else {
        write_bytes(root.path() + u'/' + blocker, "not a folder");
    }

    // The constructor cannot create the folder in the first case and meets a folder in the second;
    // either way it ends up with the defaults instead of failing.
    Config store(root.path() + u'/' + folder);
    QCOMPARE(text_of(store.data()), text_of(DEFAULTS()));

    // The changes still go into the table and read back; the failed saves behind them do not stop
    // set or add_recent_folder, and save() called directly returns false.
    store.set("volume", 5);
    store.add_recent_folder("/media/pics");
    QCOMPARE(store.get_int("volume", -1), 5);
    QCOMPARE(string_list(store.get("recent_folders")), QStringList{"/media/pics"});
    QVERIFY(!store.save());
    // Nothing ended up as a regular file at the settings path.
    QVERIFY(!QFileInfo(store.CONFIG_FILE).isFile());
}

void ConfigTest::save_replaces_the_file_atomically() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Config store(root.path());
    store.set("volume", 10);
    const QByteArray first = read_bytes(store.CONFIG_FILE);

    // A second name for the first file: a save that rewrote the file in place
    // would change it, a save that puts a new file in its place does not.
    const QString old_name = root.path() + "/previous.json";
    // link() makes a hard link, a second name for the same file data; 0 means it was made.
    QCOMPARE(::link(QFile::encodeName(store.CONFIG_FILE).constData(), QFile::encodeName(old_name).constData()),
             0);

    store.set("volume", 20);
    store.add_recent_folder("/media/pics");
    store.set("grid_max_columns", 5);

    // Three changes were each saved, yet the second name still holds the bytes of the first save.
    QCOMPARE(read_bytes(old_name), first);
    QCOMPARE(text_of(Json::parse(read_bytes(store.CONFIG_FILE).toStdString())["grid_max_columns"]), QStringLiteral("5"));
    // No temporary files are left behind.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name),
             (QStringList{"previous.json", "settings.json"}));
}

// Only the path rule is checked, through settings_folder_for_home, and nothing is created; a
// trailing slash on the home path gives the same folder.
void ConfigTest::settings_folder_lies_below_home() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("The folder checked here is the one for Linux and other systems");
#else
    QCOMPARE(settings_folder_for_home("/home/someone"), QStringLiteral("/home/someone/.config/skava-viewer"));
    QCOMPARE(settings_folder_for_home("/home/someone/"), QStringLiteral("/home/someone/.config/skava-viewer"));
#endif
}

void ConfigTest::program_store_uses_the_home_settings_folder() {
    // The program's store creates its folder under HOME: only run this in a
    // throwaway home that shares a sandbox folder (not the root) with TMPDIR.
    const QString home = QDir::homePath();
    const QString sandbox = QFileInfo(home).path();
    // Skipped unless HOME and TMPDIR are both set, the temporary folder and HOME have the same
    // parent, and that parent is not the root.
    if (qEnvironmentVariableIsEmpty("HOME") || qEnvironmentVariableIsEmpty("TMPDIR") ||
        QFileInfo(QDir::tempPath()).path() != sandbox || QDir(sandbox).isRoot())
        QSKIP("HOME is not a throwaway folder beside TMPDIR");

    // config() returns one store for the whole program; a second call must give back the same
    // object.
    Config& store = config();
    QCOMPARE(store.CONFIG_DIR, settings_folder_for_home(home));
    QVERIFY(QFileInfo(store.CONFIG_DIR).isDir());
    QVERIFY(!QFile::exists(store.CONFIG_FILE));  // nothing written at start-up
    QCOMPARE(&config(), &store);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without any widgets.
QTEST_GUILESS_MAIN(ConfigTest)
#include "tst_config.moc"
