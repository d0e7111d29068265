// Extracting ZIP archives next to themselves (module unzipper).
#include "skava/unzipper.h"
#include "skava/utils.h"

#include "support/file_tree.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace skava;

namespace {

using zip_builder::Member;

// Members in the notation of support/file_tree.h: "dir/" a folder member,
// "name -> target" a member stored as a symbolic link holding the target,
// "name" a file member holding its own name.
QList<Member> members_of(const QStringList& entries) {
    // Splits at the 4-character " -> ": "link -> ../x" gives name "link" and link text "../x".
    // File members hold their own name as content, so a listing can show which member a file came
    // from when its path differs.
    QList<Member> members;
    for (const QString& entry : entries) {
        const qsizetype arrow = entry.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            members.append({entry.left(arrow).toUtf8(), entry.mid(arrow + 4).toUtf8(), Member::Link});
        else if (entry.endsWith(u'/'))
            members.append({entry.toUtf8(), {}, Member::Folder});
        else
            members.append({entry.toUtf8(), entry.toUtf8(), Member::File});
    }
    return members;
}

struct ZipOptions {
    // Applied to every member of the archive.
    zip_int32_t method = ZIP_CM_DEFLATE;
    QByteArray encrypted_member;  // encrypted with AES-256 when set
};

// Writes an archive with the members in the given order.
bool write_zip(const QString& path, QList<Member> members, const ZipOptions& options = {}) {
    // 4 signature bytes plus 18 zero bytes make a 22-byte archive that holds nothing else.
    if (members.isEmpty())  // libzip writes no file for an empty archive: its end record alone
        return fixtures::write_bytes(path, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    // Every member gets the same method. Only the member whose name equals encrypted_member is
    // encrypted, and an empty encrypted_member encrypts none.
    for (Member& member : members) {
        member.method = options.method;
        member.encrypted = !options.encrypted_member.isEmpty() && member.name == options.encrypted_member;
    }
    return zip_builder::write(path, members);
}

// The overload for the notation above, with default options.
bool write_zip(const QString& path, const QStringList& entries) { return write_zip(path, members_of(entries)); }

using zip_builder::CRC;
using zip_builder::Field;
using zip_builder::headers_of;
using zip_builder::METHOD;
using zip_builder::UNCOMPRESSED_SIZE;

// Sets a field of a member in both headers of an archive file.
bool patch_member(const QString& path, const QByteArray& name, Field field, quint32 value) {
    // Patches the whole file in memory and writes it back. It returns false when either the patch
    // or the write fails.
    QByteArray bytes = fixtures::read_bytes(path);
    return zip_builder::patch(bytes, name, field, value) && fixtures::write_bytes(path, bytes);
}

// One call of the progress callback: archive number, archive count, shown name and status.
struct Report {
    int current;
    int total;
    QString name;
    QString status;
    friend bool operator==(const Report&, const Report&) = default;
};

// Cases compare these strings rather than the lists, so a failure prints every report readably.
QString describe(const QList<Report>& reports) {
    QStringList lines;
    for (const Report& r : reports)
        lines.append(QStringLiteral("(%1, %2, %3, %4)").arg(r.current).arg(r.total).arg(r.name, r.status));
    return lines.join(u' ');
}

// Any error text becomes "<text>" and an empty one stays empty. The compare then checks whether an
// error exists, not its wording.
QString describe(const UnzipDetail& d) {
    return QStringLiteral("file=%1 status=%2 reason=%3 extracted_to=%4 file_count=%5 error=%6")
        .arg(d.file, d.status, d.reason, d.extracted_to)
        .arg(d.file_count)
        .arg(d.error.isEmpty() ? QString() : QStringLiteral("<text>"));
}

}  // namespace

class UnzipperTest : public QObject {
    Q_OBJECT

private slots:
    void extraction_folder_names_data();
    void extraction_folder_names();

    void member_names_stay_inside_data();
    void member_names_stay_inside();

    void link_members_become_plain_files_data();
    void link_members_become_plain_files();

    void existing_links_are_never_written_through_data();
    void existing_links_are_never_written_through();

    void a_later_extraction_replaces_files();
    void members_are_written_in_directory_order();

    void broken_members_fail_the_archive_data();
    void broken_members_fail_the_archive();

    void unzip_folder_record_data();
    void unzip_folder_record();

    void progress_after_every_25th_member_data();
    void progress_after_every_25th_member();
    void archive_names_with_placeholders_are_shown_as_they_are();

    void recursive_search_data();
    void recursive_search();
};

void UnzipperTest::extraction_folder_names_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("folder");

    // The rows expect this: only the last suffix goes, in any letter case. Trailing dots and
    // blanks are cut, but leading blanks stay. The folder part is untouched. A name that ends up
    // empty becomes "extracted".
    QTest::newRow("name without its suffix") << "/data/pics/holiday.zip" << "/data/pics/holiday";
    QTest::newRow("trailing blank cut") << "/d/Foo .zip" << "/d/Foo";
    QTest::newRow("trailing dots and blanks cut") << "/d/a. . .zip" << "/d/a";
    QTest::newRow("a single blank") << "/d/ .zip" << "/d/extracted";
    QTest::newRow("only dots before the suffix") << "/d/...zip" << "/d/extracted";
    QTest::newRow("only the last suffix goes") << "/d/archive.tar.zip" << "/d/archive.tar";
    QTest::newRow("suffix in capitals") << "/d/UPPER.ZIP" << "/d/UPPER";
    QTest::newRow("leading blanks stay") << "/d/  lead.zip" << "/d/  lead";
    QTest::newRow("dots in the folder are not a suffix") << "dir.v2/pack.zip" << "dir.v2/pack";
    QTest::newRow("bare file name") << "holiday.zip" << "holiday";
    QTest::newRow("at the top of the file system") << "/top.zip" << "/top";
}

void UnzipperTest::extraction_folder_names() {
    QFETCH(QString, archive);
    QFETCH(QString, folder);
    // Pure string work; nothing on disk is touched.
    QCOMPARE(safe_extract_dir(archive), folder);
}

// Each row extracts one member; the whole sandbox is listed afterwards, so a
// write anywhere outside the extraction folder shows.
void UnzipperTest::member_names_stay_inside_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("inside");  // the extraction folder's tree

    // Each "inside" entry reads "path <- content", and the content is the member's raw name. The
    // rows expect parent steps, roots, drive letters, "." parts and doubled separators to be
    // dropped, and backslashes to work as separators.
    QTest::newRow("parent step") << "../evil.txt" << QStringList{"evil.txt <- ../evil.txt"};
    QTest::newRow("parent steps beyond the top")
        << "a/../../b.txt" << QStringList{"a/", "a/b.txt <- a/../../b.txt"};
    QTest::newRow("absolute") << "/velmo_abs.txt" << QStringList{"velmo_abs.txt <- /velmo_abs.txt"};
    QTest::newRow("drive letter") << "C:/drive.txt" << QStringList{"drive.txt <- C:/drive.txt"};
    QTest::newRow("drive letter without separator") << "c:drive.txt" << QStringList{"drive.txt <- c:drive.txt"};
    QTest::newRow("backslash parent step") << "..\\win.txt" << QStringList{"win.txt <- ..\\win.txt"};
    QTest::newRow("backslash folders")
        << "sub\\dir\\f.txt" << QStringList{"sub/", "sub/dir/", "sub/dir/f.txt <- sub\\dir\\f.txt"};
    QTest::newRow("network path")
        << "\\\\server\\share\\u.txt"
        << QStringList{"server/", "server/share/", "server/share/u.txt <- \\\\server\\share\\u.txt"};
    QTest::newRow("dots and doubled separators") << "./c//./d.txt" << QStringList{"c/", "c/d.txt <- ./c//./d.txt"};
    QTest::newRow("folder member") << "dir/" << QStringList{"dir/"};
    QTest::newRow("folder member with a parent step") << "../up/deeper/" << QStringList{"up/", "up/deeper/"};
}

void UnzipperTest::member_names_stay_inside() {
    QFETCH(QString, member);
    QFETCH(QStringList, inside);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // The work folder sits two levels down, so even "a/../../b.txt" would land inside the sandbox,
    // where the listing below would show it.
    const QString work = sandbox.path() + "/a/b";
    QVERIFY(QDir().mkpath(work));
    const QString archive = work + "/pack.zip";
    QVERIFY(write_zip(archive, QStringList{member}));

    // std::nullopt means success; otherwise the optional holds the error text.
    QCOMPARE(extract_archive(archive, work + "/pack"), std::nullopt);

    QCOMPARE(file_tree::list(work + "/pack"), inside);
    // The archive is removed first, so the sandbox listing holds only the folders made above and
    // what was extracted.
    QVERIFY(QFile::remove(archive));
    QStringList everything{"a/", "a/b/", "a/b/pack/"};
    for (const QString& entry : inside)
        everything.append("a/b/pack/" + entry);
    everything.sort();
    QCOMPARE(file_tree::list(sandbox.path()), everything);
    // Covers the "absolute" row, which would otherwise write at the root of the file system.
    QVERIFY(!QFile::exists("/velmo_abs.txt"));
}

// A member stored as a link is written as a plain file holding the link's
// text; nothing is ever reached through it.
void UnzipperTest::link_members_become_plain_files_data() {
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("error");  // part of the error's text; empty: success
    QTest::addColumn<QStringList>("inside");

    QTest::newRow("link to a file outside")
        << QStringList{"link -> ../../outside/secret.txt", "ok.txt"} << ""
        << QStringList{"link <- ../../outside/secret.txt", "ok.txt"};
    // The link is written as a file named esc, so "esc/x.txt" needs a folder where a file stands.
    // That fails the archive, and nothing reaches outside.
    QTest::newRow("link to a folder outside, then a member through it")
        << QStringList{"esc -> ../../outside", "esc/x.txt"} << "'esc' is not a folder"
        << QStringList{"esc <- ../../outside"};
    QTest::newRow("link inside a folder")
        << QStringList{"d/l -> /etc/passwd"} << "" << QStringList{"d/", "d/l <- /etc/passwd"};
}

void UnzipperTest::link_members_become_plain_files() {
    QFETCH(QStringList, members);
    QFETCH(QString, error);
    QFETCH(QStringList, inside);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString work = sandbox.path() + "/a/b";
    // outside/secret.txt lies where "../../outside" from the extraction folder points, so any
    // write through a link would change its listing.
    QVERIFY(file_tree::build(sandbox.path(), {"a/b/", "outside/secret.txt"}));
    const QString archive = work + "/pack.zip";
    QVERIFY(write_zip(archive, members));

    const std::optional<QString> result = extract_archive(archive, work + "/pack");

    // An error is expected exactly when the row gives error text.
    QCOMPARE(result.has_value(), !error.isEmpty());
    if (result)
        QVERIFY2(result->contains(error), qPrintable(*result));
    QCOMPARE(file_tree::list(work + "/pack"), inside);
    QCOMPARE(file_tree::list(sandbox.path() + "/outside"), QStringList{"secret.txt <- outside/secret.txt"});
}

// What the extraction folder already holds: a link, a second name of an
// outside file or a pipe at a member's own path is replaced by a fresh file;
// a link on the way to a member fails the archive.
void UnzipperTest::existing_links_are_never_written_through_data() {
    // "existing" names what is planted at "victim" before extracting. The rows expect a link, hard
    // link or pipe at a member's own path to be replaced, while a link on the way to a member
    // fails the archive.
    QTest::addColumn<QString>("existing");  // how "victim" is prepared inside the extraction folder
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("inside");  // "{out}" stands for the outside folder

    QTest::newRow("link to an outside file at a member's path")
        << "link to file" << QStringList{"victim"} << true << QStringList{"victim"};
    QTest::newRow("dangling link at a member's path")
        << "dangling link" << QStringList{"victim"} << true << QStringList{"victim"};
    QTest::newRow("second name of an outside file at a member's path")
        << "hard link" << QStringList{"victim"} << true << QStringList{"victim"};
    QTest::newRow("pipe at a member's path") << "pipe" << QStringList{"victim"} << true << QStringList{"victim"};
    QTest::newRow("link to an outside folder at a folder member's path")
        << "link to folder" << QStringList{"victim/"} << true << QStringList{"victim/"};
    QTest::newRow("link to an outside folder on a file member's way")
        << "link to folder" << QStringList{"victim/x.txt"} << false << QStringList{"victim -> {out}"};
    QTest::newRow("link to an outside folder on a folder member's way")
        << "link to folder" << QStringList{"victim/deeper/"} << false << QStringList{"victim -> {out}"};
    QTest::newRow("link to an outside file on a member's way")
        << "link to file" << QStringList{"victim/x.txt"} << false << QStringList{"victim -> {out}/target.txt"};
}

void UnzipperTest::existing_links_are_never_written_through() {
    QFETCH(QString, existing);
    QFETCH(QStringList, members);
    QFETCH(bool, ok);
    QFETCH(QStringList, inside);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString outside = sandbox.path() + "/outside";
    const QString target = sandbox.path() + "/work/pack";
    QVERIFY(file_tree::build(sandbox.path(), {"outside/target.txt", "work/pack/"}));
    // Encoded for the POSIX calls below. A hard link shares target.txt's data, so writing into it
    // in place would change the outside file.
    const QByteArray victim = QFile::encodeName(target + "/victim");
    if (existing == "link to file")
        QVERIFY(::symlink(QFile::encodeName(outside + "/target.txt").constData(), victim.constData()) == 0);
    else if (existing == "dangling link")
        QVERIFY(::symlink(QFile::encodeName(outside + "/new.txt").constData(), victim.constData()) == 0);
    else if (existing == "hard link")
        QVERIFY(::link(QFile::encodeName(outside + "/target.txt").constData(), victim.constData()) == 0);
    else if (existing == "pipe")
        QVERIFY(::mkfifo(victim.constData(), 0600) == 0);
    else if (existing == "link to folder")
        QVERIFY(::symlink(QFile::encodeName(outside).constData(), victim.constData()) == 0);
    const QString archive = sandbox.path() + "/work/pack.zip";
    QVERIFY(write_zip(archive, members));

    const std::optional<QString> error = extract_archive(archive, target);

    QCOMPARE(error.has_value(), !ok);
    if (error)
        QVERIFY2(error->contains("'victim' is a link"), qPrintable(*error));
    // replaceInStrings changes inside in place. "{out}" becomes the absolute outside path, as the
    // listing shows link targets.
    QCOMPARE(file_tree::list(target), inside.replaceInStrings("{out}", outside));
    // The outside folder must hold only target.txt, unchanged, after every row.
    QCOMPARE(file_tree::list(outside), QStringList{"target.txt <- outside/target.txt"});
}

// Extracting again into the same folder (as a dropped archive does) replaces
// the files of the same name and keeps the others.
void UnzipperTest::a_later_extraction_replaces_files() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString target = sandbox.path() + "/pack";
    // The old a.txt is longer than the new one, so leftover bytes would show if it were written
    // over without being replaced.
    QVERIFY(write_zip(sandbox.path() + "/old.zip", QList<Member>{{"a.txt", "old content, longer"}, {"keep.txt", "kept"}}));
    QVERIFY(write_zip(sandbox.path() + "/new.zip", QList<Member>{{"a.txt", "new"}, {"d/", {}, Member::Folder}}));

    QCOMPARE(extract_archive(sandbox.path() + "/old.zip", target), std::nullopt);
    QCOMPARE(extract_archive(sandbox.path() + "/new.zip", target), std::nullopt);

    QCOMPARE(file_tree::list(target), (QStringList{"a.txt <- new", "d/", "keep.txt <- kept"}));
}

// Two members under one name: the later one in the central directory wins.
void UnzipperTest::members_are_written_in_directory_order() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString archive = sandbox.path() + "/pack.zip";
    QVERIFY(write_zip(archive, QList<Member>{{"x.txt", "first"}, {"y.txt", "second"}}));
    QByteArray bytes = fixtures::read_bytes(archive);
    // In the ZIP format the name starts at byte 30 of a local header and byte 46 of a central
    // header. Overwriting the first byte turns "y.txt" into "x.txt" in both, giving two members
    // named x.txt.
    const auto [local, central] = headers_of(bytes, "y.txt");
    // Offset 0 is x.txt's own local header, so y.txt's headers must lie after it.
    QVERIFY(local > 0 && central > 0);
    bytes[local + 30] = 'x';
    bytes[central + 46] = 'x';
    QVERIFY(fixtures::write_bytes(archive, bytes));

    QCOMPARE(extract_archive(archive, sandbox.path() + "/pack"), std::nullopt);
    // Only one file exists, and it holds "second", the content of the member listed later.
    QCOMPARE(file_tree::list(sandbox.path() + "/pack"), QStringList{"x.txt <- second"});
}

// The archive holds "first.txt", the broken member, "last.txt": the members
// before it stay extracted, nothing after it is written.
void UnzipperTest::broken_members_fail_the_archive_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("broken");   // the broken member's name
    QTest::addColumn<QString>("message");  // part of the error's text
    QTest::addColumn<QStringList>("inside");

    // In rows with an empty damage, the broken member's name itself is the damage. "first.txt/x"
    // needs the already extracted first.txt to be a folder.
    const QStringList first_only{"first.txt"};
    // Cutting the end of the file means the archive cannot be opened at all, so nothing is
    // extracted.
    QTest::newRow("truncated archive") << "truncate" << "mid.txt" << "Cannot open the archive" << QStringList{};
    QTest::newRow("not an archive at all") << "text" << "mid.txt" << "Cannot open the archive" << QStringList{};
    // A checksum is known wrong only once the whole content has been read.
    QTest::newRow("wrong checksum") << "crc" << "mid.txt" << "damaged" << QStringList{"first.txt", "mid.txt"};
    QTest::newRow("unsupported compression method") << "method" << "mid.txt" << "unsupported compression" << first_only;
    QTest::newRow("encrypted") << "encrypt" << "mid.txt" << "encrypted" << first_only;
    // The member holds 1000 'm's but is patched to declare 100. The row expects exactly the first
    // 100 to be written before the archive fails.
    QTest::newRow("more content than declared")
        << "size" << "mid.txt" << "more than its declared size" << QStringList{"first.txt", "mid.txt <- " + QString(100, u'm')};
    QTest::newRow("name of parent steps only") << "" << ".." << "no usable name" << first_only;
    QTest::newRow("name of a drive letter only") << "" << "C:" << "no usable name" << first_only;
    QTest::newRow("folder name of separators only") << "" << "//" << "no usable name" << first_only;
    QTest::newRow("file over an extracted file's folder") << "" << "first.txt/x" << "not a folder" << first_only;
}

void UnzipperTest::broken_members_fail_the_archive() {
    QFETCH(QString, damage);
    QFETCH(QString, broken);
    QFETCH(QString, message);
    QFETCH(QStringList, inside);

    // The 1 asks libzip whether it can encrypt with this method, not decrypt.
    if (damage == "encrypt" && !zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        QSKIP("this libzip cannot write AES-encrypted members");

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString archive = sandbox.path() + "/pack.zip";
    ZipOptions options;
    // Only the "method" row stores its members uncompressed; the other rows deflate them.
    options.method = damage == "method" ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (damage == "encrypt")
        options.encrypted_member = broken.toUtf8();
    const QByteArray broken_content = damage == "size" ? QByteArray(1000, 'm') : broken.toUtf8();
    QVERIFY(write_zip(archive,
                      QList<Member>{{"first.txt", "first.txt"},
                                    {broken.toUtf8(), broken_content, broken.endsWith(u'/') ? Member::Folder : Member::File},
                                    {"last.txt", "last.txt"}},
                      options));
    const QByteArray name = broken.toUtf8();
    if (damage == "truncate")
        QVERIFY(fixtures::write_bytes(archive, fixtures::read_bytes(archive).chopped(40)));
    else if (damage == "text")
        QVERIFY(fixtures::write_bytes(archive, "just some text, no archive"));
    else if (damage == "crc")
        QVERIFY(patch_member(archive, name, CRC, 0x12345678));
    else if (damage == "method")
        QVERIFY(patch_member(archive, name, METHOD, 97));  // WavPack
    else if (damage == "size")
        QVERIFY(patch_member(archive, name, UNCOMPRESSED_SIZE, 100));

    const std::optional<QString> error = extract_archive(archive, sandbox.path() + "/pack");

    QVERIFY(error.has_value());
    QVERIFY2(error->contains(message), qPrintable(*error));
    QCOMPARE(file_tree::list(sandbox.path() + "/pack"), inside);
}

// One folder with an archive of every outcome; the record, the log and the
// progress reports are checked together, with and without deletion.
void UnzipperTest::unzip_folder_record_data() {
    QTest::addColumn<bool>("delete_after");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources deleted after success") << true;
}

void UnzipperTest::unzip_folder_record() {
    QFETCH(bool, delete_after);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString folder = sandbox.path();
    QVERIFY(write_zip(folder + "/good.zip", QStringList{"a.jpg", "d/", "d/e/f.txt"}));
    QVERIFY(write_zip(folder + "/bad.zip", QStringList{"a.jpg"}));
    // Keeps only the first 30 bytes, so bad.zip cannot be opened.
    QVERIFY(fixtures::write_bytes(folder + "/bad.zip", fixtures::read_bytes(folder + "/bad.zip").left(30)));
    QVERIFY(write_zip(folder + "/done.zip", QStringList{"a.jpg"}));
    QVERIFY(write_zip(folder + "/empty.zip", QStringList{"x.txt"}));
    QVERIFY(write_zip(folder + "/clash.zip", QStringList{"x.txt"}));
    QVERIFY(write_zip(folder + "/crc.zip", QStringList{"x.txt"}));
    QVERIFY(patch_member(folder + "/crc.zip", "x.txt", CRC, 0));
    // done/ already holds a file, so done.zip is skipped. empty/ exists but is empty, so it is
    // still extracted into. clash is a plain file where clash.zip's folder should go, so that
    // archive fails.
    QVERIFY(file_tree::build(folder, {"done/.old", "empty/", "clash"}));
    // The order get_archive_files gives is taken as the processing order for every expectation
    // below.
    const QStringList order = get_archive_files(folder);
    QCOMPARE(order.size(), 6);

    LogCapture log;
    QList<Report> reports;
    const UnzipResult result = unzip_folder(folder, false, delete_after,
                                            [&](int current, int total, const QString& name, const QString& status) {
                                                reports.append({current, total, name, status});
                                            });

    // 2 successes (good, empty), 3 failures (bad, clash, crc) and 1 skip (done).
    QCOMPARE(result.total, 6);
    QCOMPARE(result.success, 2);
    QCOMPARE(result.failed, 3);
    QCOMPARE(result.skipped, 1);

    // Expected per archive, in processing order.
    QStringList failed_archives;
    QStringList details;
    QList<Report> expected_reports;
    // arg(folder, flag) fills %1 and %2 in one pass, so a folder path containing "%2" is not
    // filled again.
    QStringList expected_log{QStringLiteral("UNZIP: Starting extraction of 6 archives in '%1' (recursive=False, delete_after=%2)")
                                 .arg(folder, delete_after ? "True" : "False")};
    // Builds the expected detail, report and log line of each archive in order. A failure's log
    // text is taken from the result itself, so only its placement and prefix are fixed.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString name = QFileInfo(order[i]).fileName();
        const QString dir = folder + u'/' + name.chopped(4);
        const int current = int(i + 1);
        const UnzipDetail& detail = result.details.value(i);
        // A skipped archive gets only its "skipped" report. The continue also leaves out "done".
        if (name == "done.zip") {
            details.append(describe(UnzipDetail{name, "skipped", "Already extracted", {}, 0, {}}));
            expected_reports.append({current, 6, name, "skipped"});
            expected_log.append("UNZIP: Skipped 'done.zip' (already extracted to '" + dir + "')");
            continue;
        }
        // Failed archives get no "extracting" report, only "done".
        if (name == "bad.zip" || name == "clash.zip" || name == "crc.zip") {
            failed_archives.append(order[i]);
            details.append(describe(UnzipDetail{name, "failed", {}, {}, 0, "<text>"}));
            expected_log.append("UNZIP: FAILED '" + name + "': " + detail.error);
        } else {
            // good.zip has 3 members, and its only "extracting" report shows "(1/3)", but the
            // result is expected to count 4 files.
            const int count = name == "good.zip" ? 4 : 1;
            details.append(describe(UnzipDetail{name, "success", {}, dir, count, {}}));
            expected_reports.append({current, 6, name + (name == "good.zip" ? " (1/3)" : " (1/1)"), "extracting"});
            expected_log.append(QStringLiteral("UNZIP: OK '%1' -> %2 files in '%3'").arg(name).arg(count).arg(dir));
            if (delete_after)
                expected_log.append("UNZIP: Deleted source archive '" + name + "'");
        }
        expected_reports.append({current, 6, name, "done"});
    }
    QStringList actual_details;
    for (const UnzipDetail& detail : result.details)
        actual_details.append(describe(detail));
    QCOMPARE(actual_details, details);
    QCOMPARE(result.failed_archives, failed_archives);
    QCOMPARE(log.messages(), expected_log);
    QCOMPARE(describe(reports), describe(expected_reports));

    // Only the extracted sources are deleted; failed and skipped ones stay.
    QStringList archives_left;
    for (const QString& path : get_archive_files(folder))
        archives_left.append(QFileInfo(path).fileName());
    archives_left.sort();
    // With deletion, only the two extracted sources, good.zip and empty.zip, are gone.
    QCOMPARE(archives_left, delete_after ? (QStringList{"bad.zip", "clash.zip", "crc.zip", "done.zip"})
                                         : (QStringList{"bad.zip", "clash.zip", "crc.zip", "done.zip", "empty.zip",
                                                        "good.zip"}));
    QCOMPARE(file_tree::list(folder + "/good"), (QStringList{"a.jpg", "d/", "d/e/", "d/e/f.txt"}));
    QCOMPARE(file_tree::list(folder + "/empty"), QStringList{"x.txt"});
    QCOMPARE(file_tree::list(folder + "/done"), QStringList{".old <- done/.old"});
    // bad/ is expected to exist even though nothing could be read into it.
    QVERIFY(QFileInfo(folder + "/bad").isDir());
    QCOMPARE(file_tree::list(folder + "/bad"), QStringList{});

    // A second run skips what now holds something and tries the failed ones again.
    if (!delete_after) {
        const UnzipResult again = unzip_folder(folder, false, false);
        // Four skips: good, empty, done, and crc, whose folder now holds the damaged member's
        // file. Two failures: bad, whose folder is still empty, and clash.
        QCOMPARE(again.skipped, 4);  // the damaged member's file stays in crc/
        QCOMPARE(again.failed, 2);
        QCOMPARE(again.success, 0);
    }
}

void UnzipperTest::progress_after_every_25th_member_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<QList<int>>("reported");  // member numbers reported while extracting

    // The rows expect reports at members 1, 26, 51 and so on, one every 25 members starting with
    // the first. 25 members give only 1, and no members give no "extracting" report but still a
    // "done".
    QTest::newRow("60 members") << 60 << QList<int>{1, 26, 51};
    QTest::newRow("26 members") << 26 << QList<int>{1, 26};
    QTest::newRow("25 members") << 25 << QList<int>{1};
    QTest::newRow("no members") << 0 << QList<int>{};
}

void UnzipperTest::progress_after_every_25th_member() {
    QFETCH(int, members);
    QFETCH(QList<int>, reported);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QStringList names;
    for (int i = 0; i < members; ++i)
        names.append(QStringLiteral("m%1.txt").arg(i));
    // With 0 members, write_zip writes the bare end record.
    QVERIFY(write_zip(sandbox.path() + "/big.zip", names));

    QList<Report> reports;
    const UnzipResult result = unzip_folder(sandbox.path(), false, false,
                                            [&](int current, int total, const QString& name, const QString& status) {
                                                reports.append({current, total, name, status});
                                            });

    QList<Report> expected;
    for (int number : reported)
        expected.append({1, 1, QStringLiteral("big.zip (%1/%2)").arg(number).arg(members), "extracting"});
    expected.append({1, 1, "big.zip", "done"});
    QCOMPARE(describe(reports), describe(expected));
    QCOMPARE(result.success, 1);
    QCOMPARE(result.details.value(0).file_count, members);
}

// Names are shown as they are, even when they look like placeholders.
void UnzipperTest::archive_names_with_placeholders_are_shown_as_they_are() {
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    // "%2" and "%3" in the name would be filled in if the name were used as an arg() pattern, so
    // the reports and the log must show them unchanged.
    QVERIFY(write_zip(sandbox.path() + "/100%2 off %3.zip", QStringList{"a.jpg"}));
    LogCapture log;
    QList<Report> reports;
    const UnzipResult result = unzip_folder(sandbox.path(), false, false,
                                            [&](int current, int total, const QString& name, const QString& status) {
                                                reports.append({current, total, name, status});
                                            });
    QCOMPARE(result.success, 1);
    const QList<Report> expected{{1, 1, "100%2 off %3.zip (1/1)", "extracting"}, {1, 1, "100%2 off %3.zip", "done"}};
    QCOMPARE(describe(reports), describe(expected));
    // arg() fills only the lowest-numbered placeholder, %1, so the %2 and %3 of the name stay
    // literal in the expected text.
    QVERIFY(log.contains(QStringLiteral("UNZIP: OK '100%2 off %3.zip' -> 1 files in '%1/100%2 off %3'").arg(sandbox.path())));
}

void UnzipperTest::recursive_search_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("extracted");  // extraction folders made, relative

    QTest::newRow("the folder only") << false << QStringList{"top"};
    // Sorted the way the candidate loop below collects them.
    QTest::newRow("the whole tree") << true << QStringList{"sub/deeper/low", "sub/inner", "top"};
}

void UnzipperTest::recursive_search() {
    QFETCH(bool, recursive);
    QFETCH(QStringList, extracted);

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString folder = sandbox.path();
    QVERIFY(QDir().mkpath(folder + "/sub/deeper"));
    // Archives at three depths; only top.zip lies directly in the folder.
    for (const char* path : {"top.zip", "sub/inner.zip", "sub/deeper/low.zip"})
        QVERIFY(write_zip(folder + u'/' + path, QStringList{"a.jpg"}));

    LogCapture log;
    const UnzipResult result = unzip_folder(folder, recursive, false);

    QCOMPARE(result.total, int(extracted.size()));
    QCOMPARE(result.success, int(extracted.size()));
    QStringList made;
    // Checks in the same sorted order as the data column. An extraction folder counts only if it
    // holds a.jpg.
    for (const char* candidate : {"sub/deeper/low", "sub/inner", "top"})
        if (QFileInfo(folder + u'/' + candidate + "/a.jpg").isFile())
            made.append(candidate);
    QCOMPARE(made, extracted);
    // The first log line must give the number of archives found and the recursive flag.
    // arg(folder, flag) fills both in one pass.
    QCOMPARE(log.messages().value(0),
             QStringLiteral("UNZIP: Starting extraction of %1 archives in '%2' (recursive=%3, delete_after=False)")
                 .arg(extracted.size())
                 .arg(folder, recursive ? "True" : "False"));
}

// Creates only a core application, which is all the unzipper needs.
QTEST_GUILESS_MAIN(UnzipperTest)
#include "tst_unzipper.moc"
