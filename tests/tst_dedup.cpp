// The duplicate finder's core (module dedup): which files are compared, the
// quick fingerprint, and the scan that suspects pairs by fingerprint and
// confirms them byte for byte. Every case works on real files.
#include "skava/dedup.h"

#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <system_error>

using namespace skava;

namespace {

// Sizes in bytes. The fingerprint rows below probe just below, at and just above 64 KiB and 128
// KiB.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// Deterministic bytes, different for every seed (splitmix64).
QByteArray noise(qint64 size, std::uint64_t seed) {
    // Left uninitialised because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint64_t state = seed;
    for (qint64 i = 0; i < size; ++i) {
        // The state advances once every eight bytes, and each mixed 64-bit value supplies eight
        // consecutive bytes, lowest first. For example, bytes 8 to 15 all come from the second
        // state.
        if (i % 8 == 0) {
            state += 0x9E3779B97F4A7C15ull;
        }
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        bytes[i] = char(z >> (8 * (i % 8)));
    }
    return bytes;
}

// Takes the array by value, so the caller's bytes stay unchanged. Bitwise NOT always changes the
// byte, so the result differs from the input in exactly one position. The offset must lie inside
// the array.
QByteArray with_byte_flipped(QByteArray bytes, qint64 offset) {
    bytes[offset] = char(~bytes[offset]);
    return bytes;
}

// Records the level of each program message on top of LogCapture, which
// keeps the texts: create it after the LogCapture.
class LevelTap {
public:
    // Clears the shared list so each tap starts empty. It saves the handler that was active,
    // normally LogCapture's, and forwards messages to it; that is why the tap must be created
    // after the LogCapture.
    LevelTap() {
        lines().clear();
        previous() = qInstallMessageHandler(&LevelTap::handle);
    }
    // Puts back the handler saved at construction. Declared after LogCapture, the tap is destroyed
    // first, so handlers come off in reverse order.
    ~LevelTap() { qInstallMessageHandler(previous()); }

    // The level of the first message equal to text; nothing when none is.
    std::optional<QtMsgType> level_of(const QString& text) const {
        // Goes through the messages in arrival order, so when a text was logged more than once,
        // only the level of its first occurrence is reported.
        for (const auto& [type, message] : lines())
            if (message == text)
                return type;
        return std::nullopt;
    }
    // Counts recorded messages whose level equals wanted exactly.
    int count(QtMsgType wanted) const {
        int n = 0;
        for (const auto& line : lines())
            n += line.first == wanted ? 1 : 0;
        return n;
    }

private:
    // The list lives in function-local statics because a Qt message handler is a plain function
    // with no object; all taps therefore share it.
    static QList<QPair<QtMsgType, QString>>& lines() {
        static QList<QPair<QtMsgType, QString>> stored;
        return stored;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Records only messages whose category is "velmo_viewer". Every message, recorded or not,
    // still goes on to the saved handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("velmo_viewer"))
            lines().append({type, message});
        if (previous())
            previous()(type, context, message);
    }
};

// Files below a temporary folder, named by their paths relative to it.
class Tree {
public:
    // False when the temporary folder could not be created. The folder and everything in it go
    // away with the Tree.
    bool ok() const { return _dir.isValid(); }
    QString root() const { return _dir.path(); }
    QString path(const QString& relative) const { return _dir.path() + u'/' + relative; }

    // Creates missing parent folders first, so a name such as "x/deep/clip.MP4" works. It fails if
    // either the folders or the write fail.
    bool write(const QString& relative, const QByteArray& bytes) const {
        const QString full = path(relative);
        return QDir().mkpath(QFileInfo(full).path()) && fixtures::write_bytes(full, bytes);
    }
    QString relative(const QString& full) const {
        // Strips the root and its slash, so "<root>/x/a.jpg" becomes "x/a.jpg". A path outside the
        // root gets a '!' prefix instead, so it cannot equal an expected name and a failure still
        // shows the full path.
        return full.startsWith(root() + u'/') ? full.mid(root().size() + 1) : u'!' + full;
    }
    QStringList relative(const QStringList& paths) const {
        QStringList out;
        for (const QString& full : paths)
            out.append(relative(full));
        return out;
    }
    // Pairs written "later>first".
    QStringList relative(const QList<QPair<QString, QString>>& pairs) const {
        QStringList out;
        for (const auto& [later, first] : pairs)
            out.append(relative(later) + u'>' + relative(first));
        return out;
    }

private:
    QTemporaryDir _dir;
};

std::filesystem::path native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

// The expected info text uses bare file names, so "x/photo.jpg" appears in it as "photo.jpg".
QString found_line(const QString& later, const QString& first) {
    return QStringLiteral("DEDUP: Duplicate found: '%1' == '%2'").arg(file_name(later), file_name(first));
}

// The text contains an em dash (U+2014) and must match character for character.
QString false_positive_line(const QString& later, const QString& first) {
    return QStringLiteral("DEDUP: False positive \u2014 '%1' differs from '%2' on full hash, keeping it")
        .arg(file_name(later), file_name(first));
}

// Contents named by one letter in the tables below; E is empty.
QByteArray content(const QString& name) {
    if (name == "X")
        return noise(1000, 1);
    if (name == "Y")
        return noise(1000, 2);
    if (name == "Z")
        return noise(200 * KiB, 3);
    if (name == "L")  // three blocks of the full comparison
        return noise(2 * MiB + 300 * KiB, 4);
    return {};
}

}  // namespace

// Each test, and each data row, builds its files in a fresh Tree, so no files carry over between
// cases.
class DedupTest : public QObject {
    Q_OBJECT

private slots:
    void full_digest_is_md5_of_the_whole_file_data();
    void full_digest_is_md5_of_the_whole_file();
    void quick_fingerprint_reads_size_head_and_tail_data();
    void quick_fingerprint_reads_size_head_and_tail();
    void unreadable_files_have_no_digest();
    void candidates_are_media_files_in_lower_cased_path_order_data();
    void candidates_are_media_files_in_lower_cased_path_order();
    void first_copy_in_order_is_kept_data();
    void first_copy_in_order_is_kept();
    void single_byte_difference_data();
    void single_byte_difference();
    void files_sharing_an_earlier_fingerprint_are_compared_with_it_only();
    void same_file_reached_twice_is_never_confirmed_data();
    void same_file_reached_twice_is_never_confirmed();
    void unreadable_candidate_is_logged_and_left_out();
    void pair_that_cannot_be_verified_is_dropped_data();
    void pair_that_cannot_be_verified_is_dropped();
    void progress_counts_every_candidate_then_every_pair();
};

// ---- Digests ------------------------------------------------------------

void DedupTest::full_digest_is_md5_of_the_whole_file_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("md5");
    // Values from RFC 1321's test suite and md5sum.
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << QByteArray("9e107d9d372bb6826bd81d3542a419d6");
    // These two rows sit exactly at, and one byte past, a multiple of 1 MiB, the block size
    // implied by the comment on L.
    QTest::newRow("one block exactly") << QByteArray(MiB, 'a') << QByteArray("7202826a7791073fe2787f0c94603278");
    QTest::newRow("three blocks and a byte")
        << QByteArray(3 * MiB + 1, 'a') << QByteArray("9aa778d728a1108a6e8457026db5a877");
}

void DedupTest::full_digest_is_md5_of_the_whole_file() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, md5);
    Tree tree;
    QVERIFY(tree.write("f.bin", bytes));
    // The digest is expected as lower-case hex text wrapped in an optional.
    QCOMPARE(full_digest(tree.path("f.bin")), std::optional<QByteArray>(md5));
}

void DedupTest::quick_fingerprint_reads_size_head_and_tail_data() {
    QTest::addColumn<qint64>("size");
    // Each boundary is tested one byte below, at and above. The 0 and 1 rows cover files shorter
    // than the head.
    for (qint64 size : {qint64(0), qint64(1), 64 * KiB - 1, 64 * KiB, 64 * KiB + 1, 128 * KiB - 1, 128 * KiB,
                        128 * KiB + 1, MiB + 3})
        QTest::addRow("%lld bytes", static_cast<long long>(size)) << size;
}

void DedupTest::quick_fingerprint_reads_size_head_and_tail() {
    QFETCH(qint64, size);
    const QByteArray bytes = noise(size, 7);
    Tree tree;
    QVERIFY(tree.write("f.jpg", bytes));

    // The size's decimal text, the first 64 KiB, then the last 64 KiB of a
    // file above 128 KiB or else everything after the first 64 KiB.
    QCryptographicHash md5(QCryptographicHash::Md5);
    // The size goes in as decimal text, for example "65536", not as binary.
    md5.addData(QByteArray::number(size));
    md5.addData(bytes.left(64 * KiB));
    // Example: 131,073 bytes are hashed as bytes 0 to 65,535, then the last 65,536 bytes starting
    // at 65,537, so byte 65,536 is never read. At 131,072 or fewer, mid() takes everything after
    // the head, so the whole file is covered.
    md5.addData(size > 128 * KiB ? bytes.right(64 * KiB) : bytes.mid(64 * KiB));
    QCOMPARE(quick_fingerprint(tree.path("f.jpg")), std::optional<QByteArray>(md5.result().toHex()));
}

void DedupTest::unreadable_files_have_no_digest() {
    Tree tree;
    // A folder carrying a media extension must yield no digest of either kind, just like a path
    // that does not exist.
    QVERIFY(QDir().mkpath(tree.path("folder.jpg")));
    for (const QString& path : {tree.path("missing.jpg"), tree.path("folder.jpg")}) {
        QVERIFY2(!quick_fingerprint(path), qPrintable(path));
        QVERIFY2(!full_digest(path), qPrintable(path));
    }
}

// ---- Candidates -----------------------------------------------------------

void DedupTest::candidates_are_media_files_in_lower_cased_path_order_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");
    // Code-point order: "." < "a" < "x" < "é" (U+00E9) < "ｚ" (U+FF5A) < "𝒜" (U+1D49C);
    // UTF-16 order would put "𝒜" (a surrogate pair) before "é".
    const QString script_a = QString::fromUcs4(U"\U0001D49C.jpg");
    // Without recursion, files inside x/ and dir.jpg/ are not listed.
    QTest::newRow("this folder") << false
                                 << QStringList{".hidden.gif", "A.png", "alias.jpg", "b.jpg", "e.png",
                                                "\u00C9.png", "\uFF5A.jpg", script_a};
    // With recursion, files in subfolders are listed, but the folder dir.jpg itself is not.
    QTest::newRow("whole tree") << true
                                << QStringList{".hidden.gif", "A.png", "alias.jpg", "b.jpg", "dir.jpg/inner.jpg",
                                               "e.png", "x/deep/clip.MP4", "x/photo.jpg", "\u00C9.png",
                                               "\uFF5A.jpg", script_a};
}

void DedupTest::candidates_are_media_files_in_lower_cased_path_order() {
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    Tree tree;
    // notes.txt and photo.jpg.part must be left out: only the final suffix decides whether a file
    // counts as media.
    for (const QString& name : QStringList{"b.jpg", "A.png", "e.png", ".hidden.gif", "notes.txt", "photo.jpg.part",
                                "x/photo.jpg", "x/deep/clip.MP4", "dir.jpg/inner.jpg", "\u00C9.png", "\uFF5A.jpg"})
        QVERIFY(tree.write(name, "x"));
    QVERIFY(tree.write(QString::fromUcs4(U"\U0001D49C.jpg"), "x"));
    // A link to a file counts as the file; a broken link and linked folders
    // (one of them a loop back to the root) are left out.
    QVERIFY(QFile::link(tree.path("b.jpg"), tree.path("alias.jpg")));
    // gone.jpg is never written, so this link is broken.
    QVERIFY(QFile::link(tree.path("gone.jpg"), tree.path("broken.jpg")));
    // A folder link is left out even when its name has a media extension.
    QVERIFY(QFile::link(tree.path("x"), tree.path("linked.jpg")));
    QVERIFY(QFile::link(tree.path("x"), tree.path("linked")));
    // Following this link would send a recursive walk back to the root without end.
    QVERIFY(QFile::link(tree.root(), tree.path("loop")));

    QCOMPARE(tree.relative(duplicate_candidates(tree.root(), recursive)), expected);
    // A missing root gives an empty list rather than failing.
    QVERIFY(duplicate_candidates(tree.path("missing"), recursive).isEmpty());
}

// ---- Scans ------------------------------------------------------------------

void DedupTest::first_copy_in_order_is_kept_data() {
    QTest::addColumn<QStringList>("files");  // "path=content"
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("pairs");  // "later>first", all of them confirmed

    // B.jpg sorts after a.jpg because the comparison is made on lower-cased paths; plain
    // code-point order would put "B" before "a".
    QTest::newRow("case is ignored in the order") << QStringList{"B.jpg=X", "a.jpg=X"} << false
                                                  << QStringList{"B.jpg>a.jpg"};
    // The order compares whole relative paths, so "x/photo.jpg" comes before "y.jpg" ('x' < 'y')
    // and becomes the copy that is kept.
    QTest::newRow("a copy in a subfolder sorts first")
        << QStringList{"y.jpg=X", "x/photo.jpg=X"} << true << QStringList{"y.jpg>x/photo.jpg"};
    QTest::newRow("subfolders not compared without recursion")
        << QStringList{"y.jpg=X", "x/photo.jpg=X", "x/copy.jpg=X", "z.png=Y"} << false << QStringList{};
    // All three empty files share a size of zero and identical (empty) bytes. f.jpg has a
    // different size and stays unpaired.
    QTest::newRow("empty files") << QStringList{"e1.jpg=E", "e2.png=E", "e3.mp4=E", "f.jpg=X"} << false
                                 << QStringList{"e2.png>e1.jpg", "e3.mp4>e1.jpg"};
    QTest::newRow("three copies") << QStringList{"c3.webm=Z", "c1.webm=Z", "c2.webm=Z"} << false
                                  << QStringList{"c2.webm>c1.webm", "c3.webm>c1.webm"};
    QTest::newRow("two groups interleaved") << QStringList{"a.jpg=X", "b.jpg=Y", "c.jpg=X", "d.jpg=Y"} << true
                                            << QStringList{"c.jpg>a.jpg", "d.jpg>b.jpg"};
    QTest::newRow("copies over several blocks") << QStringList{"big2.mkv=L", "big1.mkv=L"} << false
                                                << QStringList{"big2.mkv>big1.mkv"};
    // An upper-case extension still counts as media, while ".txt" and ".bak" do not.
    QTest::newRow("non-media files are not candidates")
        << QStringList{"a.txt=X", "b.jpg=X", "b.jpg.bak=X", "c.JPG=X"} << false << QStringList{"c.JPG>b.jpg"};
}

void DedupTest::first_copy_in_order_is_kept() {
    QFETCH(QStringList, files);
    QFETCH(bool, recursive);
    QFETCH(QStringList, pairs);
    Tree tree;
    for (const QString& file : files)
        QVERIFY(tree.write(file.section(u'=', 0, 0), content(file.section(u'=', 1))));
    // The captures start after the files are written, so only messages logged by the scan are
    // counted.
    LogCapture log;
    LevelTap levels;

    const DuplicateScan scan = scan_duplicates(duplicate_candidates(tree.root(), recursive));

    QCOMPARE(tree.relative(scan.suspected), pairs);
    QStringList laters;
    for (const QString& pair : pairs) {
        laters.append(pair.section(u'>', 0, 0));
        const QString line = found_line(pair.section(u'>', 0, 0), pair.section(u'>', 1));
        // Each confirmed pair logs one "Duplicate found" line at info level.
        QCOMPARE(levels.level_of(line), std::optional<QtMsgType>(QtInfoMsg));
    }
    // confirmed lists only the later file of each pair, in the same order as the pairs.
    QCOMPARE(tree.relative(scan.confirmed), laters);
    // Exactly one captured message per pair, so a clean scan logs nothing else.
    QCOMPARE(log.messages().size(), pairs.size());
}

void DedupTest::single_byte_difference_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("suspected");
    // Files up to 128 KiB are fingerprinted whole, larger ones by head and tail only.
    QTest::newRow("past the head, within 128 KiB") << 100 * KiB << 70 * KiB << false;
    // For 65,537 bytes, mid() after the head covers offset 65,536, so the flip is seen.
    QTest::newRow("first byte past the head of 65,537") << 64 * KiB + 1 << 64 * KiB << false;
    QTest::newRow("last byte of 131,072") << 128 * KiB << 128 * KiB - 1 << false;
    QTest::newRow("head of a large file") << 300 * KiB << qint64(100) << false;
    QTest::newRow("tail of a large file") << 300 * KiB << 300 * KiB - 5 << false;
    // 150 KiB lies between the head (ending at 64 KiB) and the tail (starting at 236 KiB), so the
    // fingerprints match and only the full comparison can tell the files apart.
    QTest::newRow("middle of a large file") << 300 * KiB << 150 * KiB << true;
    // As traced in the fingerprint test, byte 65,536 of a 131,073-byte file is the one byte that
    // is not read.
    QTest::newRow("only unread byte of 131,073") << 128 * KiB + 1 << 64 * KiB << true;
    // The flip is in the middle, so the files are suspected; the full comparison must then catch
    // the difference in its third 1 MiB block.
    QTest::newRow("third block of a long file") << 3 * MiB << 2 * MiB + 5 << true;
}

void DedupTest::single_byte_difference() {
    QFETCH(qint64, size);
    QFETCH(qint64, offset);
    QFETCH(bool, suspected);
    Tree tree;
    const QByteArray bytes = noise(size, 11);
    QVERIFY(tree.write("A.mp4", bytes));
    // A.mp4 lower-cases to "a.mp4" and sorts first, so it is the kept side of the pair.
    QVERIFY(tree.write("b.mp4", with_byte_flipped(bytes, offset)));
    LogCapture log;
    LevelTap levels;

    const DuplicateScan scan = scan_duplicates(duplicate_candidates(tree.root(), false));

    QVERIFY(scan.confirmed.isEmpty());
    if (!suspected) {
        QVERIFY(scan.suspected.isEmpty());
        // Different fingerprints mean no pair and no log line at all.
        QVERIFY(log.messages().isEmpty());
        return;
    }
    QCOMPARE(tree.relative(scan.suspected), QStringList{"b.mp4>A.mp4"});
    // A suspected pair that fails the full comparison is logged as a warning and is not confirmed.
    QCOMPARE(levels.level_of(false_positive_line("b.mp4", "A.mp4")), std::optional<QtMsgType>(QtWarningMsg));
}

void DedupTest::files_sharing_an_earlier_fingerprint_are_compared_with_it_only() {
    // B and C are identical; A shares their size, head and tail but not their middle.
    Tree tree;
    // 400 KiB means the head ends at 64 KiB and the tail starts at 336 KiB. The flip at 200 KiB
    // goes unread, so all three files share one fingerprint.
    const QByteArray a = noise(400 * KiB, 21);
    const QByteArray b = with_byte_flipped(a, 200 * KiB);
    QVERIFY(tree.write("A.mov", a));
    QVERIFY(tree.write("B.mov", b));
    QVERIFY(tree.write("C.mov", b));
    LogCapture log;
    LevelTap levels;

    const DuplicateScan scan = scan_duplicates(duplicate_candidates(tree.root(), false));

    // Each later file is paired only with A, the first holder of the fingerprint. B and C, though
    // identical to each other, are never compared.
    QCOMPARE(tree.relative(scan.suspected), (QStringList{"B.mov>A.mov", "C.mov>A.mov"}));
    QVERIFY(scan.confirmed.isEmpty());
    QCOMPARE(levels.level_of(false_positive_line("B.mov", "A.mov")), std::optional<QtMsgType>(QtWarningMsg));
    QCOMPARE(levels.level_of(false_positive_line("C.mov", "A.mov")), std::optional<QtMsgType>(QtWarningMsg));
    // Exactly two warnings: no third pair between B and C was tried.
    QCOMPARE(levels.count(QtWarningMsg), 2);
}

void DedupTest::same_file_reached_twice_is_never_confirmed_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("second");  // a.jpg reached a second time
    QTest::newRow("hard link") << "hard" << "b.jpg";
    QTest::newRow("link to the file") << "link" << "b.jpg";
    QTest::newRow("through a linked folder") << "folder" << "linked/a.jpg";
}

void DedupTest::same_file_reached_twice_is_never_confirmed() {
    QFETCH(QString, kind);
    QFETCH(QString, second);
    Tree tree;
    // Z is 200 KiB, so the full comparison runs over more than the fingerprint reads.
    QVERIFY(tree.write("a.jpg", content("Z")));
    QVERIFY(tree.write("c.jpg", content("Z")));  // a real copy
    if (kind == "hard") {
        std::error_code error;
        // A hard link gives the same file data a second name.
        std::filesystem::create_hard_link(native(tree.path("a.jpg")), native(tree.path(second)), error);
        QVERIFY2(!error, error.message().c_str());
    } else if (kind == "link") {
        QVERIFY(QFile::link(tree.path("a.jpg"), tree.path(second)));
    } else {
        // Linking the root makes "linked/a.jpg" reach a.jpg through a folder link.
        QVERIFY(QFile::link(tree.root(), tree.path("linked")));
    }
    LogCapture log;
    LevelTap levels;

    // The candidates are passed directly, because duplicate_candidates would leave out the path
    // through the linked folder.
    const DuplicateScan scan =
        scan_duplicates({tree.path("a.jpg"), tree.path(second), tree.path("c.jpg")});

    // The second path is suspected with a.jpg, yet it is neither confirmed nor warned about: the
    // scan recognises it as the same file and only the real copy c.jpg is confirmed.
    QCOMPARE(tree.relative(scan.suspected), (QStringList{second + ">a.jpg", "c.jpg>a.jpg"}));
    QCOMPARE(tree.relative(scan.confirmed), QStringList{"c.jpg"});
    QCOMPARE(levels.count(QtWarningMsg), 0);
    QCOMPARE(levels.count(QtCriticalMsg), 0);
    // The second name is still on disk after the scan.
    QVERIFY(QFile::exists(tree.path(second)));
}

void DedupTest::unreadable_candidate_is_logged_and_left_out() {
    Tree tree;
    for (const QString& name : QStringList{"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(tree.write(name, content("X")));
    QVERIFY(QDir().mkpath(tree.path("folder.jpg")));
    // a.jpg vanishes after the listing; the folder cannot be read as a file and
    // has a size no other candidate has.
    const QStringList candidates = duplicate_candidates(tree.root(), false) + QStringList{tree.path("folder.jpg")};
    QVERIFY(QFile::remove(tree.path("a.jpg")));
    LogCapture log;
    LevelTap levels;

    const DuplicateScan scan = scan_duplicates(candidates);

    // a.jpg takes no part: b.jpg becomes the first of the group.
    QCOMPARE(tree.relative(scan.suspected), QStringList{"c.jpg>b.jpg"});
    QCOMPARE(tree.relative(scan.confirmed), QStringList{"c.jpg"});
    // One critical message for each path that could not be hashed.
    QCOMPARE(levels.count(QtCriticalMsg), 2);
    for (const QString& name : QStringList{"a.jpg", "folder.jpg"}) {
        // Hashing errors name the full path, unlike the found line, which uses bare file names.
        const QString prefix = QStringLiteral("DEDUP: Error hashing '%1': ").arg(tree.path(name));
        QCOMPARE(log.count(prefix), 1);
        // The count above is 1, so this search always finds a line.
        const auto line = std::find_if(log.messages().cbegin(), log.messages().cend(),
                                       [&](const QString& m) { return m.startsWith(prefix); });
        QVERIFY2(line->size() > prefix.size(), qPrintable(*line));  // the reason follows
        QCOMPARE(levels.level_of(*line), std::optional<QtMsgType>(QtCriticalMsg));
    }
}

void DedupTest::pair_that_cannot_be_verified_is_dropped_data() {
    QTest::addColumn<QString>("vanishing");  // removed when the first pair is about to be verified
    QTest::addColumn<QStringList>("unverified");
    QTest::addColumn<QStringList>("confirmed");
    QTest::newRow("later file") << "b.jpg" << QStringList{"b.jpg"} << QStringList{"c.jpg"};
    // When the kept file vanishes, both pairs fail. Each error is logged under the later file's
    // name, and nothing is confirmed.
    QTest::newRow("first file") << "a.jpg" << QStringList{"b.jpg", "c.jpg"} << QStringList{};
}

void DedupTest::pair_that_cannot_be_verified_is_dropped() {
    QFETCH(QString, vanishing);
    QFETCH(QStringList, unverified);
    QFETCH(QStringList, confirmed);
    Tree tree;
    for (const QString& name : QStringList{"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(tree.write(name, content("Z")));
    LogCapture log;
    LevelTap levels;

    const DuplicateScan scan =
        scan_duplicates(duplicate_candidates(tree.root(), false), {}, [&](int current, int) {
            if (current == 1)
                QFile::remove(tree.path(vanishing));
        });

    // Both pairs are still suspected, because the fingerprints were taken before the removal.
    QCOMPARE(tree.relative(scan.suspected), (QStringList{"b.jpg>a.jpg", "c.jpg>a.jpg"}));
    QCOMPARE(tree.relative(scan.confirmed), confirmed);
    QCOMPARE(levels.count(QtCriticalMsg), unverified.size());
    for (const QString& name : unverified) {
        const QString prefix = QStringLiteral("DEDUP: Error verifying '%1': ").arg(tree.path(name));
        QCOMPARE(log.count(prefix), 1);
    }
}

void DedupTest::progress_counts_every_candidate_then_every_pair() {
    Tree tree;
    // Two X files, two Y files and one Z file give exactly two pairs.
    for (const QString& file : QStringList{"a.jpg=X", "b.jpg=Y", "c.jpg=X", "d.jpg=Y", "e.jpg=Z"})
        QVERIFY(tree.write(file.section(u'=', 0, 0), content(file.section(u'=', 1))));
    QStringList calls;
    const DuplicateScan scan = scan_duplicates(
        duplicate_candidates(tree.root(), false),
        [&](int current, int count) { calls.append(QStringLiteral("hashing %1/%2").arg(current).arg(count)); },
        [&](int current, int count) { calls.append(QStringLiteral("verifying %1/%2").arg(current).arg(count)); });

    // Hashing is reported from 1 to the candidate count, then verification from 1 to the pair
    // count; every hashing call comes before the first verifying call.
    QCOMPARE(calls, (QStringList{"hashing 1/5", "hashing 2/5", "hashing 3/5", "hashing 4/5", "hashing 5/5",
                                 "verifying 1/2", "verifying 2/2"}));
    QCOMPARE(scan.confirmed.size(), 2);
}

// Runs the tests with a non-GUI application object, since no widgets are needed.
QTEST_GUILESS_MAIN(DedupTest)
#include "tst_dedup.moc"
