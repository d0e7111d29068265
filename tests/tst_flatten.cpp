// Flattening a folder tree into its root and counting the media beneath it.
#include "skava/utils.h"

#include "support/file_tree.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <set>

using namespace skava;

namespace {

// One progress report, holding the three arguments the flatten passes to its callback; the
// defaulted equality lets QCOMPARE compare whole lists of reports field by field.
struct Call {
    QString name;
    int current;
    int total;
    friend bool operator==(const Call&, const Call&) = default;
};

// Records every progress report.
struct Recorder {
    QList<Call> calls;
    // The lambda captures this, so the Recorder must stay alive and in place for as long as the
    // flatten may call it; a copied or moved Recorder would leave the lambda pointing at the old
    // object.
    FlattenProgress callback() {
        return [this](const QString& name, int current, int total) { calls.append({name, current, total}); };
    }
};

// Names in the order in which the system lists the folder.
QStringList system_listing_order(const QString& folder) {
    QStringList names;
    // Uses readdir rather than QDir because QDir sorts, and the flatten's walk follows the raw
    // listing order. A folder that cannot be opened gives an empty list, which callers then see as
    // a size mismatch.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(dir);
    return names;
}

// The flatten log lines that were written, in order.
QStringList flatten_lines(const LogCapture& log) {
    // Keeps only the flatten's own lines, so log output from other code cannot shift the indexes
    // the tests compare.
    QStringList lines;
    for (const QString& line : log.messages())
        if (line.startsWith("FLATTEN:"))
            lines.append(line);
    return lines;
}

// The items of a set written as {'a', 'b'}, sorted; "!" when the text has another form.
QStringList set_items(const QString& text) {
    // Sorting makes the comparison independent of the order in which the set prints its items. For
    // example, "{'.txt', ''}" splits into "'.txt'" and "''", and unquoting and sorting give ["",
    // ".txt"]. Any other shape, including "{}", returns the raw text behind "!", so a failed
    // compare shows what was actually logged.
    if (!text.startsWith(u'{') || !text.endsWith(u'}'))
        return {"!" + text};
    QStringList items;
    for (const QString& quoted : text.mid(1, text.size() - 2).split(", ")) {
        if (quoted.size() < 2 || !quoted.startsWith(u'\'') || !quoted.endsWith(u'\''))
            return {"!" + text};
        items.append(quoted.mid(1, quoted.size() - 2));
    }
    items.sort();
    return items;
}

void set_times(const QString& path, const timespec& access, const timespec& modification) {
    // utimensat takes access time first and modification time second; AT_SYMLINK_NOFOLLOW would
    // set the times of a link itself rather than of its target.
    const timespec times[2] = {access, modification};
    // QVERIFY returns only from this helper, so a failure is recorded but the calling test carries
    // on.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

}  // namespace

// Each pair of slots follows the Qt data-driven pattern: the _data slot adds rows, and the slot
// without the suffix runs once per row.
class FlattenTest : public QObject {
    Q_OBJECT

private slots:
    void flatten_moves_media_and_removes_empty_folders_data();
    void flatten_moves_media_and_removes_empty_folders();

    void equal_names_are_numbered_in_walk_order();
    void a_name_taken_during_the_run_is_not_replaced();
    void moved_files_keep_their_times();
    void a_failed_move_leaves_the_file_and_is_logged();

    void log_counts_and_left_suffixes_data();
    void log_counts_and_left_suffixes();

    void linked_folders_are_left_alone();

    void a_root_that_is_no_folder_changes_nothing_data();
    void a_root_that_is_no_folder_changes_nothing();

    void media_count_below_the_root_data();
    void media_count_below_the_root();
};

// Trees before and after, in the notation of support/file_tree.h: a moved
// file shows as "new name <- its old path".
void FlattenTest::flatten_moves_media_and_removes_empty_folders_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("prefix_folder");
    QTest::addColumn<bool>("delete_empty");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("removed_dirs");

    // removed_dirs counts every folder removed once it is empty: after the move, B is empty and
    // goes, then A is empty and goes, which makes 2.
    QTest::newRow("prefix joins the folders with dashes")
        << QStringList{"A/B/x.jpg"} << true << true << QStringList{"A - B - x.jpg <- A/B/x.jpg"} << 1 << 2;
    QTest::newRow("without prefix the own name is kept")
        << QStringList{"A/B/x.jpg"} << false << true << QStringList{"x.jpg <- A/B/x.jpg"} << 1 << 2;
    // x.jpg and x_1.jpg are both taken, so the search for a free name reaches x_2.jpg; only A is
    // removed.
    QTest::newRow("taken names get the next free number")
        << QStringList{"x.jpg", "x_1.jpg", "A/x.jpg"} << false << true
        << QStringList{"x.jpg", "x_1.jpg", "x_2.jpg <- A/x.jpg"} << 1 << 1;
    QTest::newRow("the number goes before the last dot")
        << QStringList{"a.b.png", "S/a.b.png"} << false << true << QStringList{"a.b.png", "a.b_1.png <- S/a.b.png"}
        << 1 << 1;
    QTest::newRow("prefixed names are numbered too")
        << QStringList{"A - x.jpg", "A/x.jpg"} << true << true << QStringList{"A - x.jpg", "A - x_1.jpg <- A/x.jpg"}
        << 1 << 1;
    // A folder in the root takes the name just as a file does. With delete_empty false, A stays
    // and removed_dirs is 0.
    QTest::newRow("a folder in the root takes the name")
        << QStringList{"x.jpg/", "A/x.jpg"} << false << false << QStringList{"A/", "x.jpg/", "x_1.jpg <- A/x.jpg"}
        << 1 << 0;
    // The link's target does not exist, yet its name still counts as taken, so the check looks at
    // the link itself.
    QTest::newRow("a dangling link in the root takes the name")
        << QStringList{"x.jpg -> gone", "A/x.jpg"} << false << true
        << QStringList{"x.jpg -> gone", "x_1.jpg <- A/x.jpg"} << 1 << 1;
    QTest::newRow("suffixes in capitals are media")
        << QStringList{"S/IMG.JPG", "S/clip.MP4"} << false << true
        << QStringList{"IMG.JPG <- S/IMG.JPG", "clip.MP4 <- S/clip.MP4"} << 2 << 1;
    QTest::newRow("hidden folders and files are walked")
        << QStringList{".h/.x.jpg"} << false << true << QStringList{".x.jpg <- .h/.x.jpg"} << 1 << 1;
    QTest::newRow("a link named as media moves as a link")
        << QStringList{"S/l.jpg -> /nowhere/at/all.jpg"} << false << true
        << QStringList{"l.jpg -> /nowhere/at/all.jpg"} << 1 << 1;
    QTest::newRow("other files and archives keep their folder")
        << QStringList{"T/x.jpg", "T/notes.txt", "T/pack.zip", "T/README"} << false << true
        << QStringList{"T/", "T/README", "T/notes.txt", "T/pack.zip", "x.jpg <- T/x.jpg"} << 1 << 0;
    // Six folders go: E, C3, C2, C1, N and M. K stays because keep.txt is not media and is not
    // moved.
    QTest::newRow("empty folders go deepest first, also those empty before")
        << QStringList{"E/", "C1/C2/C3/", "M/N/x.jpg", "K/keep.txt"} << false << true
        << QStringList{"K/", "K/keep.txt", "x.jpg <- M/N/x.jpg"} << 1 << 6;
    QTest::newRow("without delete_empty every folder stays")
        << QStringList{"E/", "C1/C2/C3/", "M/N/x.jpg", "K/keep.txt"} << false << false
        << QStringList{"C1/", "C1/C2/", "C1/C2/C3/", "E/", "K/", "K/keep.txt", "M/", "M/N/", "x.jpg <- M/N/x.jpg"}
        << 1 << 0;
    // E, G and F are removed, 3 in all, while the root itself remains.
    QTest::newRow("the root stays when everything below goes")
        << QStringList{"E/", "F/G/"} << false << true << QStringList{} << 0 << 3;
    // Files already in the root are never moved, even with the prefix on, so moved is 0.
    QTest::newRow("files directly in the root stay")
        << QStringList{"x.jpg", "y.png", "z.txt"} << true << true << QStringList{"x.jpg", "y.png", "z.txt"} << 0 << 0;
}

void FlattenTest::flatten_moves_media_and_removes_empty_folders() {
    QFETCH(QStringList, before);
    QFETCH(bool, prefix_folder);
    QFETCH(bool, delete_empty);
    QFETCH(QStringList, after);
    QFETCH(int, moved);
    QFETCH(int, removed_dirs);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // The root sits one level inside the sandbox so the test can check afterwards that the root
    // folder itself still exists.
    const QString root = sandbox.path() + "/root";
    QVERIFY(QDir().mkpath(root));
    QVERIFY(file_tree::build(root, before));

    // The arguments come in the order delete_empty, then prefix_folder, the reverse of the data
    // columns.
    const FlattenResult result = flatten_folder(root, delete_empty, prefix_folder);

    QCOMPARE(file_tree::list(root), after);
    QCOMPARE(result.moved, moved);
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.removed_dirs, removed_dirs);
    QVERIFY(QFileInfo(root).isDir());
}

void FlattenTest::equal_names_are_numbered_in_walk_order() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(file_tree::build(root.path(), {"A/x.jpg", "B/x.jpg"}));
    // The expected numbering is derived from the system's own listing order, because the first
    // folder walked gets the plain name and the second gets _1.
    const QStringList order = system_listing_order(root.path());
    QCOMPARE(order.size(), 2);

    Recorder recorder;
    const FlattenResult result = flatten_folder(root.path(), true, false, recorder.callback());

    QCOMPARE(file_tree::list(root.path()),
             (QStringList{"x.jpg <- " + order[0] + "/x.jpg", "x_1.jpg <- " + order[1] + "/x.jpg"}));
    QCOMPARE(result.moved, 2);
    QCOMPARE(result.removed_dirs, 2);
    // Each report carries the file's old name, a 1-based position and the total; both files are
    // named x.jpg, so the two reports differ only in position.
    QCOMPARE(recorder.calls, (QList<Call>{{"x.jpg", 1, 2}, {"x.jpg", 2, 2}}));
}

// The free name is chosen right before each move: an entry that appears in
// the root while the tool runs is kept, and the file takes the next number.
void FlattenTest::a_name_taken_during_the_run_is_not_replaced() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(file_tree::build(root.path(), {"A/x.jpg", "B/y.jpg"}));

    QString intruder;
    // At the first report, the callback creates in the root the name the other file will need. For
    // example, if x.jpg is reported first, the intruder is y.jpg and B/y.jpg must land on y_1.jpg.
    // Choosing the other file's name makes the outcome the same whether the report comes before or
    // after the first move.
    const FlattenResult result = flatten_folder(root.path(), true, false, [&](const QString& name, int current, int) {
        if (current != 1)
            return;
        intruder = name == "x.jpg" ? "y.jpg" : "x.jpg";
        QFile file(root.path() + u'/' + intruder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("intruder");
    });

    QVERIFY(!intruder.isEmpty());
    // This maps each name back to the folder it was built in at the start of the test.
    const auto origin = [](const QString& name) { return (name == "x.jpg" ? "A/" : "B/") + name; };
    const QString first = intruder == "x.jpg" ? "y.jpg" : "x.jpg";
    QStringList expected{first + " <- " + origin(first), intruder + " <- intruder",
                         intruder.left(1) + "_1.jpg <- " + origin(intruder)};
    expected.sort();
    QCOMPARE(file_tree::list(root.path()), expected);
    QCOMPARE(result.moved, 2);
    QCOMPARE(result.failed, 0);
}

void FlattenTest::moved_files_keep_their_times() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(file_tree::build(root.path(), {"S - x.jpg", "S/x.jpg", "S/T/clip.webm"}));
    // The second file gets the two times swapped, so a move that exchanged access and modification
    // time fails on at least one file.
    const timespec access{981173106, 123456789};        // 2001-02-03
    const timespec modification{1034000000, 987654321};  // 2002-10-07
    set_times(root.path() + "/S/x.jpg", access, modification);
    set_times(root.path() + "/S/T/clip.webm", modification, access);

    // The root already holds "S - x.jpg", so the moved S/x.jpg becomes "S - x_1.jpg"; clip.webm
    // from S/T gets both folder names as its prefix.
    const FlattenResult result = flatten_folder(root.path(), true, true);
    QCOMPARE(result.moved, 2);

    const auto times_of = [&](const QString& name) {
        struct stat st {};
        // lstat does not follow a link, and a missing file yields a readable mismatch instead of
        // stale numbers.
        if (::lstat(QFile::encodeName(root.path() + u'/' + name).constData(), &st) != 0)
            return QStringLiteral("missing");
        return QStringLiteral("a=%1.%2 m=%3.%4")
            .arg(st.st_atim.tv_sec).arg(st.st_atim.tv_nsec).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    };
    QCOMPARE(times_of("S - x_1.jpg"), QStringLiteral("a=981173106.123456789 m=1034000000.987654321"));
    QCOMPARE(times_of("S - T - clip.webm"), QStringLiteral("a=1034000000.987654321 m=981173106.123456789"));
}

// A name longer than the file system allows makes the move fail; the file
// stays, its folder with it, and the progress still counts it.
void FlattenTest::a_failed_move_leaves_the_file_and_is_logged() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // With the prefix, the target name is 200 + 3 + 64 = 267 characters, which the rename refuses
    // with "File name too long".
    const QString folder(200, u'd');
    const QString name = QString(60, u'f') + ".jpg";
    QVERIFY(file_tree::build(root.path(), {folder + u'/' + name, "S/ok.png"}));

    LogCapture log;
    Recorder recorder;
    const FlattenResult result = flatten_folder(root.path(), true, true, recorder.callback());

    QCOMPARE(result.moved, 1);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.skipped, 0);
    // Only S is removed; the long folder still holds the file that failed to move.
    QCOMPARE(result.removed_dirs, 1);
    QCOMPARE(file_tree::list(root.path()),
             (QStringList{"S - ok.png <- S/ok.png", folder + u'/', folder + u'/' + name}));
    QVERIFY2(log.contains("FLATTEN: Failed to move '" + name + "': File name too long"),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(recorder.calls.size(), 2);
    // The order of the two reports depends on the walk, so the names are compared as a set, while
    // position and total are checked report by report.
    QCOMPARE((std::set<QString>{recorder.calls[0].name, recorder.calls[1].name}), (std::set<QString>{name, "ok.png"}));
    QCOMPARE(recorder.calls[0].current, 1);
    QCOMPARE(recorder.calls[1].current, 2);
    QCOMPARE(recorder.calls[0].total, 2);
    QCOMPARE(recorder.calls[1].total, 2);
}

void FlattenTest::log_counts_and_left_suffixes_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QStringList>("left_suffixes");  // sorted; empty: no such line

    // Root files are not counted. The zip appears in neither the count nor the extension list, so
    // only a.txt, b and c.TXT make 3. c.TXT is listed as ".txt", and b as "".
    QTest::newRow("text files, a file without suffix, an archive")
        << QStringList{"T/a.txt", "T/b", "T/c.TXT", "T/x.jpg", "U/y.png", "T/p.zip", "top.txt", "top.jpg"}
        << "FLATTEN: Found 2 media files to move, 3 non-media files will be left in place" << QStringList{"", ".txt"};
    // When no non-media files are left, the extension line is not written at all.
    QTest::newRow("media only")
        << QStringList{"T/x.jpg"} << "FLATTEN: Found 1 media files to move, 0 non-media files will be left in place"
        << QStringList{};
    // A leading dot or a trailing dot gives no suffix; a.tar.GZ counts only its last suffix,
    // lowercased.
    QTest::newRow("dot files and trailing dots have no suffix")
        << QStringList{"T/.profile", "T/name.", "T/a.tar.GZ"}
        << "FLATTEN: Found 0 media files to move, 3 non-media files will be left in place" << QStringList{"", ".gz"};
}

void FlattenTest::log_counts_and_left_suffixes() {
    QFETCH(QStringList, before);
    QFETCH(QString, found);
    QFETCH(QStringList, left_suffixes);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(file_tree::build(root.path(), before));

    LogCapture log;
    flatten_folder(root.path(), true, false);

    const QStringList lines = flatten_lines(log);
    // value(0) gives an empty string when nothing was logged, so the compare fails cleanly instead
    // of indexing out of range.
    QCOMPARE(lines.value(0), found);
    const QString prefix = "FLATTEN: Non-media extensions found: ";
    if (left_suffixes.isEmpty()) {
        QCOMPARE(lines.size(), 1);
    } else {
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith(prefix));
        QCOMPARE(set_items(lines[1].mid(prefix.size())), left_suffixes);
    }
}

// Links to folders, beneath the root or at it, are neither entered, emptied
// nor removed, and their targets keep everything.
void FlattenTest::linked_folders_are_left_alone() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString root = sandbox.path() + "/root";
    const QString outside = sandbox.path() + "/outside";
    QVERIFY(file_tree::build(outside, {"a.jpg", "deep/b.jpg", "empty/"}));
    // S/M links to a folder with media in it, and E links to an empty folder. The count of 1 shows
    // that media reached through links is not counted.
    QVERIFY(file_tree::build(root, {"L -> " + outside, "S/M -> " + outside + "/deep", "E -> " + outside + "/empty",
                                    "S/c.jpg"}));
    const QStringList outside_before = file_tree::list(outside);
    QCOMPARE(count_media_in_subfolders(root), 1);

    Recorder recorder;
    const FlattenResult result = flatten_folder(root, true, true, recorder.callback());

    QCOMPARE(file_tree::list(outside), outside_before);
    QCOMPARE(file_tree::list(root), (QStringList{"E -> " + outside + "/empty", "L -> " + outside, "S - c.jpg <- S/c.jpg",
                                                 "S/", "S/M -> " + outside + "/deep"}));
    QCOMPARE(result.moved, 1);
    // S keeps its link M and so is not empty, and E is a link rather than a folder, so nothing is
    // removed.
    QCOMPARE(result.removed_dirs, 0);
    QCOMPARE(recorder.calls, (QList<Call>{{"c.jpg", 1, 1}}));
}

void FlattenTest::a_root_that_is_no_folder_changes_nothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing path") << "missing";
    QTest::newRow("a media file") << "file";
    QTest::newRow("empty path") << "empty";
}

void FlattenTest::a_root_that_is_no_folder_changes_nothing() {
    QFETCH(QString, kind);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(file_tree::build(sandbox.path(), {"pic.jpg", "S/x.jpg"}));
    // Every kind of root starts from the missing path; the other two kinds replace it.
    QString path = sandbox.path() + "/missing";
    if (kind == "file")
        path = sandbox.path() + "/pic.jpg";
    else if (kind == "empty")
        path.clear();
    const QStringList before = file_tree::list(sandbox.path());

    LogCapture log;
    bool called = false;
    const FlattenResult result = flatten_folder(path, true, true, [&](const QString&, int, int) { called = true; });

    QCOMPARE(result.moved, 0);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.removed_dirs, 0);
    QVERIFY(!called);
    // Not even the "Found" line is written for such a root.
    QCOMPARE(log.messages(), QStringList());
    QCOMPARE(file_tree::list(sandbox.path()), before);
    QCOMPARE(count_media_in_subfolders(path), 0);
}

void FlattenTest::media_count_below_the_root_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("count");

    QStringList every_suffix;
    for (const char* suffix : {".avi", ".bmp", ".gif", ".jpeg", ".jpg", ".mkv", ".mov", ".mp4", ".png", ".tif",
                               ".tiff", ".webm", ".webp"})
        every_suffix.append(QStringLiteral("S/f") + suffix);
    QTest::newRow("each of the thirteen suffixes below the root") << every_suffix << 13;
    QTest::newRow("capitals count") << QStringList{"S/A.JPG", "S/B.Webm"} << 2;
    QTest::newRow("files directly in the root do not count") << QStringList{"a.jpg", "b.mp4", "S/c.png"} << 1;
    QTest::newRow("any depth counts") << QStringList{"A/B/C/D/d.webm", "A/e.gif"} << 2;
    // ".jpg" is a dot file with no suffix and c.jpg.txt ends in .txt; heic, jpe and m4v are not
    // among the thirteen suffixes.
    QTest::newRow("other names do not count")
        << QStringList{"S/a.txt", "S/b.zip", "S/.jpg", "S/c.jpg.txt", "S/d.heic", "S/e.jpe", "S/f.", "S/g.m4v"} << 0;
}

void FlattenTest::media_count_below_the_root() {
    QFETCH(QStringList, before);
    QFETCH(int, count);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(file_tree::build(root.path(), before));
    const QStringList tree = file_tree::list(root.path());

    QCOMPARE(skava::count_media_in_subfolders(root.path()), count);
    // Counting must leave the tree exactly as it was.
    QCOMPARE(file_tree::list(root.path()), tree);

    // The flatten moves exactly the files the launcher counted.
    Recorder recorder;
    // Here delete_empty is false and prefix_folder is true. There is one report per moved file, so
    // the number of reports must match the count.
    flatten_folder(root.path(), false, true, recorder.callback());
    QCOMPARE(recorder.calls.size(), count);
}

QTEST_GUILESS_MAIN(FlattenTest)
#include "tst_flatten.moc"
