// Media kinds, folder listings, natural order and the fit rule (module utils).
#include "skava/utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

using namespace skava;

namespace {

// A text made of the given code points (for characters outside the BMP).
QString from_code_points(std::u32string_view points) {
    // fromUcs4 reads UTF-32 units, so a code point above U+FFFF becomes a surrogate pair and the
    // returned text has size 2; the natural-order rows use this to test digits and letters outside
    // the BMP.
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
}

// Creates an empty regular file, with any missing parent folders, below root.
void touch(const QString& root, const QString& relative) {
    // The relative part may itself hold folders, as in "sub/deep.jpg"; QFileInfo(path).path() then
    // names the folder that must exist before the file is opened.
    const QString path = root + u'/' + relative;
    // A failing QVERIFY in a helper returns only from the helper, but the failure is still
    // recorded against the running test.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // Opening write-only creates the file with zero length; the QFile destructor closes it, and
    // the path is put into the failure message.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

void make_folder(const QString& root, const QString& relative) {
    // mkpath also succeeds when the folder already exists, so several entries may share a parent
    // folder.
    QVERIFY(QDir().mkpath(root + u'/' + relative));
}

void make_link(const QString& target, const QString& link) {
    // On Unix QFile::link makes a symbolic link whose target need not exist, which is how the
    // tests build dangling links.
    QVERIFY2(QFile::link(target, link), qPrintable(link));
}

// Each path of the list made relative to root; the list sorted when asked.
QStringList relative_to(const QString& root, const QStringList& paths, bool sorted) {
    // A path not below root keeps its full form behind a "!", so a stray result shows up in the
    // comparison instead of being cut to a misleading name.
    QStringList out;
    for (const QString& path : paths)
        out.append(path.startsWith(root + u'/') ? path.mid(root.size() + 1) : "!" + path);
    // Sorting uses plain string order, so "B.ZIP" comes before "a.zip" ('B' is 0x42, 'a' is 0x61);
    // only listings whose order is not under test ask for it.
    if (sorted)
        out.sort();
    return out;
}

// A key written out for comparison: text pieces quoted, digit runs as "#value".
QString describe(const NaturalKey& key) {
    QStringList parts;
    for (const NaturalKeyPiece& piece : key) {
        // Key pieces hold UTF-32 text, converted back to QString only for printing.
        const QString text = QString::fromStdU32String(piece.text);
        // An empty digit text prints as "#0", so a zero run reads the same whether the key keeps
        // "0" or no digits at all; for example "IMG007.JPG" prints as "img" #7 ".jpg".
        if (piece.is_number)
            parts.append("#" + (text.isEmpty() ? QStringLiteral("0") : text));
        else
            parts.append(u'"' + text + u'"');
    }
    return parts.join(u' ');
}

// Reduces a comparison result of any size to -1, 0 or 1: 5 gives 1 - 0 = 1, and -3 gives 0 - 1 =
// -1.
int sign(int value) { return (value > 0) - (value < 0); }

// Names in the order in which the system lists the folder.
QStringList system_listing_order(const QString& folder) {
    QStringList names;
    // readdir order depends on the file system and includes "." and ".."; callers filter by name.
    // A folder that cannot be opened yields an empty list.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    // The loop stops when readdir returns null; decodeName turns the raw bytes back into text with
    // the same encoding encodeName used for the folder.
    while (const dirent* entry = readdir(dir))
        names.append(QFile::decodeName(entry->d_name));
    closedir(dir);
    return names;
}

}  // namespace

// Each private slot runs as a Qt test, and a slot whose name ends in _data fills the rows that
// QFETCH reads in the slot of the same name without that ending.
class MediaFilesTest : public QObject {
    Q_OBJECT

private slots:
    void suffix_sets();

    void suffix_of_final_component_data();
    void suffix_of_final_component();

    void media_kind_by_name_data();
    void media_kind_by_name();

    void natural_order_data();
    void natural_order();

    void natural_key_shape_data();
    void natural_key_shape();

    void natural_sort_is_stable_data();
    void natural_sort_is_stable();

    void media_listing_keeps_direct_media_files_in_natural_order();
    void media_listing_paths_join_the_folder_as_given_data();
    void media_listing_paths_join_the_folder_as_given();
    void media_listing_keeps_system_order_for_equal_keys();

    void archive_listing_data();
    void archive_listing();

    void listing_of_a_non_folder_is_empty_data();
    void listing_of_a_non_folder_is_empty();

    void fit_size_data();
    void fit_size();

    void floor_div_rounds_toward_negative_infinity_data();
    void floor_div_rounds_toward_negative_infinity();

    void join_and_parent_data();
    void join_and_parent();

    void reveal_command_opens_the_absolute_folder_data();
    void reveal_command_opens_the_absolute_folder();
};

// The sets are compared whole, so an added or dropped suffix fails here; suffixes are lower-case
// with their leading dot, and archives are not part of the media set.
void MediaFilesTest::suffix_sets() {
    const std::set<QString> images = {".bmp", ".gif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"};
    const std::set<QString> videos = {".avi", ".mkv", ".mov", ".mp4", ".webm"};
    std::set<QString> media = images;
    media.insert(videos.begin(), videos.end());

    QVERIFY(IMAGE_EXTENSIONS == images);
    QVERIFY(VIDEO_EXTENSIONS == videos);
    QVERIFY(ARCHIVE_EXTENSIONS == std::set<QString>{".zip"});
    // The 13 members are the 8 image and 5 video suffixes.
    QVERIFY(ALL_MEDIA_EXTENSIONS == media);
    QCOMPARE(ALL_MEDIA_EXTENSIONS.size(), size_t(13));
}

void MediaFilesTest::suffix_of_final_component_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");

    // The expected suffix includes its dot, keeps its letter case and is taken from the last dot
    // of the final path component only.
    QTest::newRow("upper-case suffix kept as written") << "photo.JPG" << ".JPG";
    QTest::newRow("only the last dot counts") << "archive.tar.zip" << ".zip";
    // A name whose only dot is its first character has no suffix, while "._photo.jpg" has one
    // because a later dot follows.
    QTest::newRow("name that is only a dot and suffix") << ".jpg" << "";
    QTest::newRow("name ending in a dot") << "photo." << "";
    QTest::newRow("hidden name with a suffix") << "._photo.jpg" << ".jpg";
    QTest::newRow("hidden name without a further dot") << ".bashrc" << "";
    QTest::newRow("two dots before the suffix") << "a..jpg" << ".jpg";
    QTest::newRow("no dot at all") << "README" << "";
    QTest::newRow("empty path") << "" << "";
    // Both '/' and '\\' end a component, so a dot in a folder name never yields a suffix for the
    // file below it.
    QTest::newRow("dot only in a folder part") << "dir.jpg/file" << "";
    QTest::newRow("dotted folders before a file") << "/srv/a.b/c.d/photo.png" << ".png";
    QTest::newRow("trailing slash leaves an empty component") << "pics.jpg/" << "";
    QTest::newRow("backslash path to a file") << "C:\\Users\\me\\clip.MP4" << ".MP4";
    QTest::newRow("backslash path, dot only in a folder") << "C:\\pics.jpg\\notes" << "";
}

void MediaFilesTest::suffix_of_final_component() {
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    // path_suffix works on the text alone; none of these paths exists on disk.
    QCOMPARE(path_suffix(path), suffix);
}

void MediaFilesTest::media_kind_by_name_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("archive");

    // Every suffix of each set, in mixed letter case: the test lower-cases first.
    for (const char* name : {"a.bmp", "b.GIF", "c.Jpeg", "d.jpg", "e.PNG", "f.tif", "g.TIFF", "h.WebP"})
        QTest::addRow("image %s", name) << name << true << false << false;
    for (const char* name : {"a.AVI", "b.mkv", "c.MoV", "d.mp4", "e.WEBM"})
        QTest::addRow("video %s", name) << name << false << true << false;
    for (const char* name : {"a.zip", "b.ZIP", "backup.tar.zip"})
        QTest::addRow("archive %s", name) << name << false << false << true;

    QTest::newRow("text file") << "notes.txt" << false << false << false;
    QTest::newRow("media suffix not at the end") << "photo.jpg.txt" << false << false << false;
    // Only the last suffix decides the kind, so an archive name that holds a video suffix is just
    // an archive.
    QTest::newRow("video inside an archive name") << "clip.mp4.zip" << false << false << true;
    QTest::newRow("unknown image-like suffix") << "photo.jpe" << false << false << false;
    // ".jpg" has an empty suffix by the rules above, so it is of no kind.
    QTest::newRow("nothing but the suffix") << ".jpg" << false << false << false;
    QTest::newRow("AppleDouble-style name") << "._photo.jpg" << true << false << false;
    // The kind is expected from the name alone, without looking at the file system.
    QTest::newRow("name of a folder, never looked at") << "/no/such/place/pics.jpg" << true << false << false;
    QTest::newRow("backslash path") << "D:\\Videos\\clip.MP4" << false << true << false;
    QTest::newRow("non-ASCII name") << QString::fromUtf8("Übersicht.JPEG") << true << false << false;
}

void MediaFilesTest::media_kind_by_name() {
    QFETCH(QString, path);
    QFETCH(bool, image);
    QFETCH(bool, video);
    QFETCH(bool, archive);
    QCOMPARE(is_image(path), image);
    QCOMPARE(is_video(path), video);
    // is_media must equal image-or-video for every row, so archives never count as media.
    QCOMPARE(is_media(path), image || video);
    QCOMPARE(is_archive(path), archive);
}

void MediaFilesTest::natural_order_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");  // -1: a first, 0: equal keys, 1: b first

    // Digit runs compare by numeric value and text pieces ignore letter case, so 2 sorts before 10
    // although '1' < '2'.
    QTest::newRow("2 before 10") << "img2.jpg" << "img10.jpg" << -1;
    QTest::newRow("9 before 10") << "9.jpg" << "10.jpg" << -1;
    QTest::newRow("leading zeros do not count") << "007.jpg" << "7.jpg" << 0;
    QTest::newRow("zero and zeros are equal") << "0" << "000" << 0;
    QTest::newRow("letter case does not count") << "IMG2.jpg" << "img2.jpg" << 0;
    // After lower-casing, "b" follows "a", so "B.jpg" comes second even though 'B' sorts before
    // 'a' by code point.
    QTest::newRow("upper-case letter against lower-case") << "B.jpg" << "a.jpg" << 1;
    // "img1.jpg" gives the pieces "img" #1 ".jpg" and "img.jpg" the single piece "img.jpg"; the
    // expected -1 follows because "img" is a prefix of, and so sorts before, the longer text.
    QTest::newRow("key that runs out first comes first") << "img1.jpg" << "img.jpg" << -1;
    // Likewise "file" is a prefix of "file ", so the key of "file10.jpg" comes first even though
    // 10 > 2.
    QTest::newRow("text piece that begins another") << "file10.jpg" << "file 2.jpg" << -1;
    // '_' is U+005F, below the lower-case letters U+0061 to U+007A, so "a_b" sorts before "ab".
    QTest::newRow("underscore below lower-case letters") << "a_b.jpg" << "ab.jpg" << -1;
    // A name starting with digits has an empty first text piece, and empty text sorts before
    // "a.jpg".
    QTest::newRow("leading number before text") << "1.jpg" << "a.jpg" << -1;
    // The key of "" is a single empty piece and that of "0" is "" #0 ""; the first pieces match,
    // and the shorter key comes first.
    QTest::newRow("empty text first") << "" << "0" << -1;

    // "1" followed by 29 zeros is 10^29, one more than 29 nines and far above 64-bit range, so
    // values must be compared without converting them to machine integers.
    const QString thirty_digits = "1" + QString(29, u'0');
    QTest::newRow("30 digits after 29 nines") << thirty_digits << QString(29, u'9') << 1;
    QTest::newRow("30-digit runs differing in the last digit")
        << "x123456789012345678901234567891.jpg" << "x123456789012345678901234567892.jpg" << -1;
    // 2^64 - 1 is the largest unsigned 64-bit value, so these rows fail if a run is squeezed into
    // 64 bits and wraps.
    QTest::newRow("2^64 after 2^64-1") << "18446744073709551616" << "18446744073709551615" << 1;
    QTest::newRow("2^64+1 before 2^65") << "18446744073709551617" << "36893488147419103232" << -1;
    // Leading zeros are dropped even from a run longer than any machine integer can hold.
    QTest::newRow("30-digit run with leading zeros") << "00000000000000000000000000042" << "42" << 0;

    // Digits of other scripts count by their numeric value, the same as ASCII digits.
    QTest::newRow("Arabic-Indic two before ten")
        << QString::fromUtf8("img\u0662.jpg") << "img10.jpg" << -1;
    QTest::newRow("Arabic-Indic two equals two") << QString::fromUtf8("img\u0662.jpg") << "img2.jpg" << 0;
    // One run may mix scripts: "1" followed by an Arabic-Indic two is the number 12.
    QTest::newRow("run mixing scripts") << QString::fromUtf8("1\u0662") << "12" << 0;
    // Full-width one and two form the run 12, which follows 9.
    QTest::newRow("full-width twelve after nine")
        << QString::fromUtf8("img\uff11\uff12") << "img9" << 1;
    // Outside the BMP the digit is two UTF-16 units, so it counts as a digit only if the key is
    // built from whole code points.
    QTest::newRow("bold mathematical two (outside the BMP) before ten")
        << "img" + from_code_points(U"\U0001D7D0") << "img10" << -1;
    QTest::newRow("bold mathematical two equals two")
        << "img" + from_code_points(U"\U0001D7D0") << "img2" << 0;
    QTest::newRow("superscript two is text, not a digit")
        << QString::fromUtf8("img\u00b2") << "img10" << 1;

    QTest::newRow("A with diaeresis, both cases") << QString::fromUtf8("\u00c4.jpg") << QString::fromUtf8("\u00e4.jpg") << 0;
    // The sharp s is not expanded: U+00DF is compared as one code point against 's' (U+0073) and
    // follows it.
    QTest::newRow("sharp s is not ss") << QString::fromUtf8("\u00df.jpg") << "ss.jpg" << 1;
    // Case folding maps code points one by one, so capital sharp s U+1E9E and U+00DF give the same
    // key.
    QTest::newRow("capital sharp s lowers to sharp s")
        << QString::fromUtf8("\u1e9e.jpg") << QString::fromUtf8("\u00df.jpg") << 0;
    // U+0130 lowers to two code points, 'i' and U+0307, matching the second name piece for piece.
    QTest::newRow("dotted capital I lowers to i with a dot above")
        << QString::fromUtf8("\u0130.jpg") << QString::fromUtf8("i\u0307.jpg") << 0;
    QTest::newRow("Deseret capital (outside the BMP) equals its small letter")
        << from_code_points(U"\U00010400") << from_code_points(U"\U00010428") << 0;
}

void MediaFilesTest::natural_order() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const NaturalKey key_a = natural_sort_key(a);
    const NaturalKey key_b = natural_sort_key(b);
    // Swapping the arguments must flip the sign, so a row with order 0 also checks that equality
    // holds in both directions.
    QCOMPARE(sign(compare_natural_keys(key_a, key_b)), order);
    QCOMPARE(sign(compare_natural_keys(key_b, key_a)), -order);
}

void MediaFilesTest::natural_key_shape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty text") << "" << R"("")";
    // In every row the key alternates text and number pieces and starts and ends with a text
    // piece, empty where needed, so "123" gives "" #123 "".
    QTest::newRow("digits only") << "123" << R"("" #123 "")";
    QTest::newRow("zero") << "0" << R"("" #0 "")";
    QTest::newRow("text only, lower-cased") << "ReadMe.TXT" << R"("readme.txt")";
    QTest::newRow("text, leading zeros, text") << "IMG007.JPG" << R"("img" #7 ".jpg")";
    QTest::newRow("ends in digits") << "a1b22" << R"("a" #1 "b" #22 "")";
    // Digits of another script are stored as their ASCII value: Arabic-Indic two and zero give
    // #20.
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0662\u0660") << R"("" #20 "")";
    QTest::newRow("non-ASCII text") << QString::fromUtf8("\u00c41") << QString::fromUtf8("\"\u00e4\" #1 \"\"");
}

void MediaFilesTest::natural_key_shape() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(describe(natural_sort_key(text)), key);
}

void MediaFilesTest::natural_sort_is_stable_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("sorted");

    // Only the key of the final component counts and the sort is stable: IMG2, img02 and img2.JPG
    // share the key "img" #2 ".jpg" and stay in input order b, a, c.
    QTest::newRow("equal keys keep their input order")
        << QStringList{"b/IMG2.jpg", "img10.jpg", "a/img02.jpg", "c/img2.JPG", "img1.jpg"}
        << QStringList{"img1.jpg", "b/IMG2.jpg", "a/img02.jpg", "c/img2.JPG", "img10.jpg"};
    QTest::newRow("same keys in the opposite input order")
        << QStringList{"c/img2.JPG", "a/img02.jpg", "b/IMG2.jpg"}
        << QStringList{"c/img2.JPG", "a/img02.jpg", "b/IMG2.jpg"};
    // A backslash also ends a folder part, so "m\\beta.jpg" sorts as "beta.jpg", between alpha and
    // zeta whatever the folders are.
    QTest::newRow("only the final component counts")
        << QStringList{"a/zeta.jpg", "z/alpha.jpg", "m\\beta.jpg"}
        << QStringList{"z/alpha.jpg", "m\\beta.jpg", "a/zeta.jpg"};
    // Traced: the leading numbers 9 and 10 come first, then "a_b" < "ab" < "file" < "file " <
    // "img" with 1 < 2 < 10, and "img.jpg" last.
    QTest::newRow("the documented examples together")
        << QStringList{"img.jpg", "file 2.jpg", "img10.jpg", "ab.jpg", "10.jpg", "img2.jpg",
                       "file10.jpg", "9.jpg", "a_b.jpg", "img1.jpg"}
        << QStringList{"9.jpg", "10.jpg", "a_b.jpg", "ab.jpg", "file10.jpg", "file 2.jpg",
                       "img1.jpg", "img2.jpg", "img10.jpg", "img.jpg"};
}

void MediaFilesTest::natural_sort_is_stable() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, sorted);
    // sort_naturally reorders the list in place.
    sort_naturally(paths);
    QCOMPARE(paths, sorted);
}

// Only direct entries that are regular files, or links to them, with an image or video suffix are
// expected; hidden names are kept, and a link is listed under its own path.
void MediaFilesTest::media_listing_keeps_direct_media_files_in_natural_order() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + "/pics";
    const QString outside = root.path() + "/outside";

    for (const char* name : {"img10.jpg", "img2.PNG", "IMG1.gif", ".hidden.webp", "._photo.jpg",
                             "clip.MP4", "notes.txt", ".jpg", "noext", "photo."})
        touch(folder, name);
    // A folder named like an image, and the image inside it, must both be left out: the listing is
    // not recursive and keeps files only.
    touch(folder, "pics.jpg/inner.jpg");  // a folder with an image name, and an image inside it
    touch(folder, "sub/deep.jpg");
    touch(outside, "target.png");
    // The link points outside the folder, yet "linked.jpeg" is expected, listed as the link rather
    // than as its target.
    make_link(outside + "/target.png", folder + "/linked.jpeg");
    make_link(outside + "/missing.png", folder + "/broken.jpg");
    make_link(folder + "/pics.jpg", folder + "/folder-link.jpg");
    // A named pipe with an image suffix is not a regular file and must not appear in the expected
    // list.
    QCOMPARE(mkfifo(QFile::encodeName(folder + "/pipe.jpg").constData(), 0600), 0);

    // Natural order, traced: "._photo" precedes ".hidden" because '_' (0x5F) < 'h', then clip,
    // then img 1, 2, 10, then "linked" since 'i' < 'l'.
    const QStringList expected = {"._photo.jpg", ".hidden.webp", "clip.MP4", "IMG1.gif",
                                  "img2.PNG",    "img10.jpg",    "linked.jpeg"};
    // The result is left unsorted here because its natural order is itself under test.
    QCOMPARE(relative_to(folder, get_media_files(folder), false), expected);
}

void MediaFilesTest::media_listing_paths_join_the_folder_as_given_data() {
    QTest::addColumn<QString>("suffix");  // appended to the folder's path
    // With a trailing slash the returned paths must still have a single '/' between the folder and
    // the name.
    QTest::newRow("plain folder path") << "";
    QTest::newRow("folder path with a trailing slash") << "/";
}

void MediaFilesTest::media_listing_paths_join_the_folder_as_given() {
    QFETCH(QString, suffix);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    touch(root.path(), "b.jpg");
    touch(root.path(), "a.webm");
    const QString folder = root.path() + suffix;
    // Natural order puts "a.webm" before "b.jpg", so this also checks that videos are listed.
    QCOMPARE(get_media_files(folder), (QStringList{root.path() + "/a.webm", root.path() + "/b.jpg"}));
}

// Five names share the key "img" #2 ".jpg"; the test expects them in readdir order, so the listing
// must sort the system order stably without reordering it first.
void MediaFilesTest::media_listing_keeps_system_order_for_equal_keys() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QStringList equal = {"IMG2.jpg", "img2.jpg", "img02.jpg", "Img002.JPG", "iMg0002.JPG"};
    for (const QString& name : equal)
        touch(root.path(), name);
    touch(root.path(), "img1.jpg");
    touch(root.path(), "img3.jpg");

    QStringList expected = {"img1.jpg"};
    // The system list also holds ".", ".." and img1 and img3; only the five equal-key names are
    // kept, in the order the system gave them.
    for (const QString& name : system_listing_order(root.path()))
        if (equal.contains(name))
            expected.append(name);
    expected.append("img3.jpg");
    // Seven entries show that readdir returned every equal-key name.
    QCOMPARE(expected.size(), 7);

    QCOMPARE(relative_to(root.path(), get_media_files(root.path()), false), expected);
}

void MediaFilesTest::archive_listing_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");  // relative paths, sorted

    // Expected at the top level: the link to a regular file counts, while ".zip" (no suffix), the
    // folder "folder.zip" and the dangling link do not.
    const QStringList direct = {"B.ZIP", "a.zip", "backup.tar.zip", "link.zip"};
    QStringList all = direct + QStringList{".hidden/e.zip", "folder.zip/inner.zip", "sub/.f.zip",
                                           "sub/c.zip", "sub/deeper/d.zip"};
    // The recursive listing also enters hidden folders and folders with archive names, and keeps
    // hidden files; sorting matches the sorted comparison in archive_listing.
    all.sort();
    QTest::newRow("direct entries only") << false << direct;
    QTest::newRow("every folder below") << true << all;
}

void MediaFilesTest::archive_listing() {
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + "/top";
    for (const char* name : {"a.zip", "B.ZIP", "backup.tar.zip", "notes.txt", "photo.jpg", ".zip",
                             "folder.zip/inner.zip", "sub/c.zip", "sub/.f.zip", "sub/photo.jpg",
                             "sub/deeper/d.zip", ".hidden/e.zip"})
        touch(folder, name);
    make_folder(folder, "empty");
    make_link(folder + "/a.zip", folder + "/link.zip");
    // The target is never created, so gone.zip is a dangling link and must not be listed.
    make_link(folder + "/gone.zip.target", folder + "/gone.zip");

    QCOMPARE(relative_to(folder, get_archive_files(folder, recursive), true), expected);
}

void MediaFilesTest::listing_of_a_non_folder_is_empty_data() {
    QTest::addColumn<QString>("relative");  // below a fresh temporary folder; "" is the folder
    QTest::addColumn<QString>("prepare");   // "file", "folder", "link to file" or nothing

    QTest::newRow("path of a media file") << "photo.jpg" << "file";
    QTest::newRow("path of an archive") << "bundle.zip" << "file";
    QTest::newRow("missing path") << "nowhere/pics" << "";
    QTest::newRow("broken link to a folder") << "dangling" << "broken link";
    QTest::newRow("empty folder") << "empty" << "folder";
    QTest::newRow("empty path") << "" << "empty path";
}

void MediaFilesTest::listing_of_a_non_folder_is_empty() {
    QFETCH(QString, relative);
    QFETCH(QString, prepare);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The value of prepare decides the setup: "file", "folder", "broken link" and "empty path" are
    // handled, and any other value leaves nothing at the path.
    QString path = root.path() + u'/' + relative;
    if (prepare == "file")
        touch(root.path(), relative);
    else if (prepare == "folder")
        make_folder(root.path(), relative);
    else if (prepare == "broken link")
        make_link(root.path() + "/gone", path);
    else if (prepare == "empty path")
        path.clear();

    // Every kind of listing, including the recursive archive listing, must give an empty list for
    // a file, a dangling link, an empty path or an empty folder.
    QCOMPARE(get_media_files(path), QStringList());
    QCOMPARE(get_archive_files(path), QStringList());
    QCOMPARE(get_archive_files(path, true), QStringList());
}

void MediaFilesTest::fit_size_data() {
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QSize>("container");
    QTest::addColumn<QSize>("fitted");

    // A content side of zero or less returns the container unchanged; otherwise the content is
    // scaled by the smaller ratio and fractions are dropped.
    QTest::newRow("zero width gives the container") << QSize(0, 100) << QSize(800, 600) << QSize(800, 600);
    QTest::newRow("negative height gives the container") << QSize(50, -1) << QSize(640, 480) << QSize(640, 480);
    QTest::newRow("small picture grows to fill") << QSize(400, 300) << QSize(800, 600) << QSize(800, 600);
    // For 1000x500 in 800x600 the ratios are 0.8 and 1.2; 0.8 gives 800x400.
    QTest::newRow("wide picture limited by width") << QSize(1000, 500) << QSize(800, 600) << QSize(800, 400);
    QTest::newRow("tall picture limited by height") << QSize(500, 1000) << QSize(800, 600) << QSize(300, 600);
    QTest::newRow("zero container") << QSize(400, 300) << QSize(0, 0) << QSize(0, 0);
    // Height 5 × 15/11 ≈ 6.82 drops to 6, and the limiting width is expected as 14, not 15, so
    // that side is also scaled and truncated rather than copied from the container.
    QTest::newRow("fraction dropped on the limiting side") << QSize(11, 5) << QSize(15, 100) << QSize(14, 6);
    // Width limits: 2 × 100/3 ≈ 66.7 drops to 66.
    QTest::newRow("fraction dropped on the other side") << QSize(3, 2) << QSize(100, 100) << QSize(100, 66);
}

void MediaFilesTest::fit_size() {
    QFETCH(QSize, content);
    QFETCH(QSize, container);
    QFETCH(QSize, fitted);
    QCOMPARE(skava::fit_size(content.width(), content.height(), container.width(), container.height()),
             fitted);
}

void MediaFilesTest::floor_div_rounds_toward_negative_infinity_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("quotient");

    // Built-in C++ division truncates toward zero, giving -3 for -7 / 2; floor_div must give -4.
    QTest::newRow("positive, inexact") << 7 << 2 << 3;
    QTest::newRow("negative dividend, inexact") << -7 << 2 << -4;
    QTest::newRow("negative divisor, inexact") << 7 << -2 << -4;
    QTest::newRow("both negative, inexact") << -7 << -2 << 3;
    QTest::newRow("negative dividend, exact") << -8 << 2 << -4;
    // -1 / 2 is 0 with built-in division but -1 when rounding down.
    QTest::newRow("minus one halved") << -1 << 2 << -1;
    QTest::newRow("zero") << 0 << -5 << 0;
}

void MediaFilesTest::floor_div_rounds_toward_negative_infinity() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, quotient);
    QCOMPARE(floor_div(a, b), quotient);
}

void MediaFilesTest::join_and_parent_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<QString>("parent");  // parent_folder of the joined path

    // join_path drops a folder's trailing slash and keeps the root as "/"; parent_folder of the
    // joined path gives back the folder.
    QTest::newRow("absolute folder") << "/srv/pics" << "a.jpg" << "/srv/pics/a.jpg" << "/srv/pics";
    QTest::newRow("folder with a trailing slash") << "/srv/pics/" << "a.jpg" << "/srv/pics/a.jpg" << "/srv/pics";
    QTest::newRow("root folder") << "/" << "a.jpg" << "/a.jpg" << "/";
    QTest::newRow("relative folder") << "pics" << "a.jpg" << "pics/a.jpg" << "pics";
    // With "." the join is the bare name, and the parent of a bare name is ".".
    QTest::newRow("current folder gives the bare name") << "." << "a.jpg" << "a.jpg" << ".";
}

void MediaFilesTest::join_and_parent() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QFETCH(QString, parent);
    QCOMPARE(join_path(folder, name), joined);
    QCOMPARE(parent_folder(joined), parent);
}

void MediaFilesTest::reveal_command_opens_the_absolute_folder_data() {
    QTest::addColumn<QString>("file_path");
    QTest::addColumn<QString>("folder");  // relative to the current folder unless absolute

    // The expected folder is the file's folder made absolute, with ".." collapsed; relative paths
    // resolve against the current folder at call time.
    QTest::newRow("absolute path") << "/srv/media/photo.jpg" << "/srv/media";
    QTest::newRow("relative path") << "sub/photo.jpg" << "sub";
    QTest::newRow("bare file name") << "photo.jpg" << "";
    QTest::newRow("relative path with ..") << "sub/../other/clip.mp4" << "other";
}

void MediaFilesTest::reveal_command_opens_the_absolute_folder() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("The file manager command checked here is the one for Linux and other systems");
#else
    QFETCH(QString, file_path);
    QFETCH(QString, folder);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The current folder is switched to the temporary folder, so relative paths resolve inside it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    // The expected value is built from the path the system reports after the switch, which can
    // differ in form from root.path().
    const QString current = QDir::currentPath();
    const RevealCommand command = reveal_command(file_path);
    // The old folder is restored before any QCOMPARE, since a failing comparison returns at once
    // and would leave the process inside a folder that is about to be deleted.
    QVERIFY(QDir::setCurrent(previous));

    // A bare name yields the current folder itself; "sub/../other" yields current + "/other".
    const QString expected =
        folder.startsWith(u'/') ? folder : folder.isEmpty() ? current : current + u'/' + folder;
    // The command is checked only in the form used outside Windows and macOS.
    QCOMPARE(command.program, QStringLiteral("xdg-open"));
    QCOMPARE(command.arguments, QStringList{expected});
#endif
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(MediaFilesTest)
#include "tst_media_files.moc"
