// Folder-tools benchmark, every tool started as a separate process on the
// same generated data in one run:
// - the duplicate scan (duplicate_candidates over a whole tree, then
//   scan_duplicates) against jdupes -r, fdupes -r and rmlint;
// - the extraction of a folder of ZIP archives (unzip_folder) against
//   unzip -q -o and bsdtar -xf, one call per archive into a folder named
//   after it, as unzip_folder does.
//
//   bench_tools [--runs N] [--files N] [--archives N] [--only scan|extract] FOLDER
//                                the benchmark; writes FOLDER/tree and FOLDER/archives once
//   bench_tools scan TREE        our scan alone: prints the confirmed files
//   bench_tools unzip FOLDER     our extraction alone: every archive in FOLDER
//
// The tree holds media-named files only, none of them empty: pictures of
// 16 KiB to 2 MiB, videos of 3 to 15 MiB, a batch of files of one size,
// pairs of large files sharing size, head and tail but not their middle, and
// a fifth of copies (some originals copied twice) under other names and in
// other folders. Every tool must report the same duplicates: for a tool's
// group, the members other than the first in our order (lower-cased path,
// by code point); the tree's known copies are checked the same way.
//
// The archives hold media-named members in a few folders (and an empty
// folder member in some): incompressible "photos" and "videos", mostly
// stored, and compressible text, mostly deflated. Every run extracts into a
// fresh folder (the archives hard-linked into it) after a sync, and every
// run's tree, file list and contents, must equal the one the archives were
// made from.
//
// Times are wall-clock medians of N runs (tools taking turns) after one
// untimed round that also warms the page cache.

#include "skava/dedup.h"
#include "skava/unzipper.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <unistd.h>
#include <zip.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr int TREE_VERSION = 1;      // raise when the generator changes, so old trees are rebuilt
constexpr int ARCHIVES_VERSION = 1;  // the same for the archives

// ---- The tree -------------------------------------------------------------

// Bytes that differ for every seed (splitmix64), written in blocks.
bool write_noise(const QString& path, qint64 size, std::uint64_t seed, qint64 changed_at = -1) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The one-MiB block of words is regenerated on every pass, so the stream runs on across blocks
    // and only the last block is cut short to size; the same seed, size and changed_at always give
    // the same bytes.
    std::vector<std::uint64_t> block(MiB / 8);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 done = 0; done < size;) {
        for (std::uint64_t& word : block) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        const qint64 count = std::min<qint64>(MiB, size - done);
        auto* bytes = reinterpret_cast<char*>(block.data());
        // changed_at inverts the one byte at that offset when it falls inside the current block,
        // and the default -1 never matches because done starts at 0. With changed_at at 2.5 MiB,
        // the third block (done = 2 MiB) has the byte 512 KiB into it inverted.
        if (changed_at >= done && changed_at < done + count)
            bytes[changed_at - done] = char(~bytes[changed_at - done]);
        // A short write returns false and leaves a partial file behind, and make_tree then gives
        // up on the whole tree.
        if (file.write(bytes, count) != count)
            return false;
        done += count;
    }
    return true;
}

// Lower-cased path by code point, then the path itself: the order of our candidates.
bool comes_first(const QString& a, const QString& b) {
    const QList<uint> la = a.toLower().toUcs4();
    const QList<uint> lb = b.toLower().toUcs4();
    // "b.jpg" against "A.jpg" compares "b.jpg" with "a.jpg", so A.jpg comes first. "IMG.jpg"
    // against "img.jpg" ties when lower-cased, so the raw code points decide, and 'I' (0x49)
    // before 'i' (0x69) puts IMG.jpg first.
    return la != lb ? la < lb : a.toUcs4() < b.toUcs4();
}

// The members of every group but its first in our order, sorted.
QStringList later_members(const std::vector<QStringList>& groups) {
    QStringList later;
    // Each group is taken by value, so sorting it leaves the caller's groups untouched. An empty
    // or one-member group adds nothing because mid(1) is empty.
    for (QStringList group : groups) {
        std::sort(group.begin(), group.end(), comes_first);
        later += group.mid(1);
    }
    later.sort();
    return later;
}

struct TreeFacts {
    int files = 0;
    qint64 bytes = 0;
    QStringList duplicates;  // the known copies that are not first of their group, sorted
};

// Writes the tree (or finds it complete from an earlier run with the same settings).
std::optional<TreeFacts> make_tree(const QString& folder, int file_count) {
    const QString root = folder + "/tree";
    const QString stamp = QStringLiteral("version %1, files %2").arg(TREE_VERSION).arg(file_count);
    QFile done_file(folder + "/tree.done");
    QFile expected_file(folder + "/tree.expected");
    // Reuse needs the first line of tree.done to equal the stamp exactly, so a different file
    // count or TREE_VERSION forces a rebuild. The next two lines hold the file and byte counts,
    // and tree.expected holds the known duplicates relative to root.
    if (done_file.open(QIODevice::ReadOnly) && QString::fromUtf8(done_file.readLine()).trimmed() == stamp &&
        expected_file.open(QIODevice::ReadOnly)) {
        TreeFacts facts;
        QTextStream in(&done_file);
        facts.files = in.readLine().toInt();
        facts.bytes = in.readLine().toLongLong();
        QTextStream expected(&expected_file);
        while (!expected.atEnd())
            facts.duplicates.append(root + u'/' + expected.readLine());
        return facts;
    }
    // The old tree and tree.done are deleted before anything is written, and tree.done is written
    // last. A run cut short therefore leaves no stamp and is rebuilt next time.
    done_file.close();
    QDir(root).removeRecursively();
    QFile::remove(done_file.fileName());

    // The fixed seed makes the same file_count produce the same names, sizes and contents on every
    // build.
    std::mt19937_64 random(20240601);
    auto uniform = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    // Sizes are drawn evenly in log space and truncated toward zero, so each factor of two is
    // equally likely. For 16 KiB to 2 MiB, half of the sizes fall below about 181 KiB, the
    // geometric mean.
    auto log_uniform = [&](double low, double high) {
        return qint64(std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random)));
    };

    // The empty entry stands for root itself. The 24 albums, the 8 year folders under albums 00,
    // 03 … 21, and the 5 camera and phone folders make 38 places in all.
    QStringList folders{""};
    for (int album = 0; album < 24; ++album) {
        folders.append(QStringLiteral("Album %1").arg(album, 2, 10, QChar('0')));
        if (album % 3 == 0)
            folders.append(QStringLiteral("Album %1/%2").arg(album, 2, 10, QChar('0')).arg(2010 + album));
    }
    folders.append({"camera", "camera/DCIM", "camera/DCIM/100CANON", "phone", "phone/Videos"});
    for (const QString& sub : folders)
        if (!QDir().mkpath(root + u'/' + sub))
            return std::nullopt;
    auto place = [&](const QString& name) {
        // Every call picks a folder at random, so an original and its copies usually land in
        // different folders. The empty entry yields the bare name at the top of the tree.
        const QString sub = folders[int(uniform(0, folders.size() - 1))];
        return sub.isEmpty() ? name : sub + u'/' + name;
    };

    // Originals: (relative path, size, seed, changed byte or -1).
    struct Original {
        QString path;
        qint64 size;
        std::uint64_t seed;
        qint64 changed_at;
        bool copyable;
    };
    std::vector<Original> originals;
    // With the default 3000 files these come to 600 copies, 20 twin pairs, 150 same-size files,
    // 100 videos and 2110 pictures. That gives 2400 originals, which with the copies make exactly
    // file_count. The minimum of 100 gives 20, 1, 5, 3 and 70.
    const int copies = file_count / 5;
    const int twin_pairs = std::max(1, file_count / 150);
    const int same_size = file_count / 20;
    const int videos = file_count / 30;
    const int pictures = file_count - copies - 2 * twin_pairs - same_size - videos;
    static const char* picture_suffixes[] = {".jpg", ".JPG", ".png", ".webp", ".jpeg", ".gif", ".tif"};
    static const char* video_suffixes[] = {".mp4", ".MOV", ".mkv", ".webm", ".avi"};
    std::uint64_t seed = 1;
    for (int i = 0; i < pictures; ++i)
        originals.push_back({place(QStringLiteral("IMG_%1%2").arg(i, 5, 10, QChar('0')).arg(picture_suffixes[i % 7])),
                             log_uniform(16 * KiB, 2 * MiB), seed++, -1, true});
    for (int i = 0; i < videos; ++i)
        originals.push_back({place(QStringLiteral("clip_%1%2").arg(i, 4, 10, QChar('0')).arg(video_suffixes[i % 5])),
                             uniform(3 * MiB, 15 * MiB), seed++, -1, true});
    for (int i = 0; i < same_size; ++i)
        originals.push_back({place(QStringLiteral("scan_%1.png").arg(i, 4, 10, QChar('0'))), 1000000, seed++, -1, true});
    // Twins share size, head and tail: our quick pass suspects them and the full
    // comparison keeps both. Their copies would be compared with the twin that
    // sorts first only, so they get none.
    for (int i = 0; i < twin_pairs; ++i) {
        const qint64 size = uniform(4 * MiB, 8 * MiB);
        const QString name = QStringLiteral("take_%1").arg(i, 3, 10, QChar('0'));
        // Both twins use the same seed value, which is incremented only after the second push.
        // Twin b then inverts one byte at least 1 MiB from either end, so the two share size,
        // first and last MiB, but not their contents.
        originals.push_back({place(name + "a.mp4"), size, seed, -1, false});
        originals.push_back({place(name + "b.mp4"), size, seed++, uniform(MiB, size - MiB), false});
    }

    // Keyed by original index, so iteration runs in index order. Each entry collects the absolute
    // paths of every file written with that original's content.
    std::map<int, QStringList> groups;  // original index -> paths of its content
    std::vector<std::pair<int, QString>> copy_paths;
    for (int i = 0; i < copies; ++i) {
        int source;
        do
            source = int(uniform(0, qint64(originals.size()) - 1));
        while (!originals[source].copyable);
        const QString name = QFileInfo(originals[source].path).fileName();
        static const char* patterns[] = {"%1", "Copy of %1", "%1", "backup-%1"};
        // The pattern follows i % 4, and every seventh copy is upper-cased. For example, i = 7
        // gives backup-NAME, turned into BACKUP-NAME because 7 % 7 == 0.
        QString copy_name = QString::fromLatin1(patterns[i % 4]).arg(name);
        if (i % 7 == 0)
            copy_name = copy_name.toUpper();
        QString path = place(copy_name);
        // The check compares exact, case-sensitive relative paths against every copy placed so far
        // and every original. On a clash the copy's index is prefixed and a folder is drawn again,
        // until the path is unused.
        while (std::any_of(copy_paths.begin(), copy_paths.end(), [&](const auto& c) { return c.second == path; }) ||
               std::any_of(originals.begin(), originals.end(), [&](const Original& o) { return o.path == path; }))
            path = place(QStringLiteral("%1-%2").arg(i).arg(copy_name));
        copy_paths.emplace_back(source, path);
    }

    TreeFacts facts;
    std::printf("writing %d files under %s ...\n", file_count, qPrintable(root));
    std::fflush(stdout);
    for (int i = 0; i < int(originals.size()); ++i) {
        const Original& o = originals[i];
        // Originals are written in index order, each path recorded as the first member of its
        // group.
        if (!write_noise(root + u'/' + o.path, o.size, o.seed, o.changed_at))
            return std::nullopt;
        facts.bytes += o.size;
        groups[i].append(root + u'/' + o.path);
    }
    for (const auto& [source, path] : copy_paths) {
        const Original& o = originals[source];
        // A copy reuses its source's size, seed and changed_at, so write_noise gives it the same
        // bytes as the original.
        if (!write_noise(root + u'/' + path, o.size, o.seed, o.changed_at))
            return std::nullopt;
        facts.bytes += o.size;
        groups[source].append(root + u'/' + path);
    }
    facts.files = int(originals.size() + copy_paths.size());
    std::vector<QStringList> repeated;
    for (const auto& [index, members] : groups)
        if (members.size() > 1)
            repeated.push_back(members);
    facts.duplicates = later_members(repeated);

    if (!expected_file.open(QIODevice::WriteOnly))
        return std::nullopt;
    for (const QString& path : facts.duplicates)
        expected_file.write(path.mid(root.size() + 1).toUtf8() + '\n');
    if (!done_file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The stamp and the two counts are written in the order the reuse branch reads them back:
    // stamp, files, bytes.
    done_file.write(QStringLiteral("%1\n%2\n%3\n").arg(stamp).arg(facts.files).arg(facts.bytes).toUtf8());
    return facts;
}

// Reads every file once, so that all tools start from a warm page cache.
void warm_cache(const QString& root) {
    // Only regular files are visited, in every subfolder, and each is read to its end into one
    // reused buffer whose contents are thrown away.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    QByteArray block(MiB, Qt::Uninitialized);
    while (it.hasNext()) {
        QFile file(it.next());
        // Reading unbuffered puts each MiB straight into the block, with no second copy in a QFile
        // buffer.
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            while (file.read(block.data(), MiB) > 0) {
            }
    }
}

// ---- The tools -------------------------------------------------------------

struct Tool {
    QString label;
    QString program;
    QStringList arguments;
    QString output_file;  // where the tool writes its groups; empty: standard output
    bool groups = true;   // output is groups separated by empty lines; else one confirmed path a line
};

// When error is set, the callers report it and stop before reading seconds or duplicates.
struct Run {
    double seconds = 0;
    QStringList duplicates;  // sorted
    QString error;
};

Run run_tool(const Tool& tool) {
    Run run;
    // A stale output file from an earlier run is deleted first, so a tool that writes nothing is
    // caught as a missing output file and not judged by old results.
    if (!tool.output_file.isEmpty())
        QFile::remove(tool.output_file);
    QProcess process;
    // Standard error is discarded. Only standard output, or the output file, is parsed.
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(tool.program, tool.arguments);
    // A timeout of -1 waits as long as the tool runs. The timer spans process start-up as well as
    // the work.
    const bool finished = process.waitForFinished(-1);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    // A crash, a failure to start and a non-zero exit code all count as failure.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.error = QStringLiteral("%1 failed: %2 (exit %3)")
                        .arg(tool.label, process.errorString())
                        .arg(process.exitCode());
        return run;
    }
    QByteArray output = process.readAllStandardOutput();
    if (!tool.output_file.isEmpty()) {
        QFile file(tool.output_file);
        if (!file.open(QIODevice::ReadOnly)) {
            run.error = tool.label + ": no output file";
            return run;
        }
        output = file.readAll();
    }
    // The output is decoded as UTF-8, so paths are compared as strings with the tree's own paths.
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    // A flat list, such as the scan mode's confirmed paths, is taken as is, with blank lines
    // skipped, and then sorted.
    if (!tool.groups) {
        for (const QString& line : lines)
            if (!line.isEmpty())
                run.duplicates.append(line);
        run.duplicates.sort();
        return run;
    }
    // Blank or whitespace-only lines close a group, and runs of them never create empty groups.
    // For "a\nb\n\nc\nd\n" the groups are {a, b}, {c, d} and a trailing empty one, which
    // later_members ignores.
    std::vector<QStringList> groups(1);
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            if (!groups.back().isEmpty())
                groups.emplace_back();
        } else {
            groups.back().append(line);
        }
    }
    run.duplicates = later_members(groups);
    return run;
}

double median(std::vector<double> values) {
    // The values must not be empty. That holds because main raises runs to at least 1, so each
    // tool has at least one timed entry. [3, 1, 2] gives 2, and [4, 1, 3, 2] gives (2 + 3) / 2 =
    // 2.5.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int scan_only(const QString& tree) {
    // The confirmed paths are printed one per line, the flat format run_tool reads for a Tool
    // whose groups flag is false.
    const skava::DuplicateScan scan = skava::scan_duplicates(skava::duplicate_candidates(tree, true));
    QTextStream out(stdout);
    for (const QString& path : scan.confirmed)
        out << path << '\n';
    return 0;
}

int scan_benchmark(const QString& base, int runs, int file_count) {
    const QString root = base + "/tree";
    const std::optional<TreeFacts> facts = make_tree(base, file_count);
    if (!facts) {
        std::fprintf(stderr, "cannot write the tree under %s\n", qPrintable(base));
        return 1;
    }

    // Ours runs this same executable in its scan mode, so it is timed as a separate process,
    // start-up included, like the other tools. Both rmlint entries write fdupes-style groups to
    // base/rmlint.out, which run_tool deletes before each run and then reads back.
    const std::vector<Tool> tools = {
        {"ours (scan_duplicates, recursive)", QCoreApplication::applicationFilePath(), {"scan", root}, {}, false},
        {"jdupes -r", "jdupes", {"-r", "-q", root}, {}, true},
        {"fdupes -r", "fdupes", {"-r", "-q", root}, {}, true},
        {"rmlint (blake2b)", "rmlint", {"-T", "df", "-o", "fdupes:" + base + "/rmlint.out", root},
         base + "/rmlint.out", true},
        {"rmlint -p (bytes)", "rmlint", {"-p", "-T", "df", "-o", "fdupes:" + base + "/rmlint.out", root},
         base + "/rmlint.out", true},
    };

    std::printf("warming the page cache ...\n");
    std::fflush(stdout);
    warm_cache(root);
    std::vector<std::vector<double>> times(tools.size());
    std::vector<QStringList> found(tools.size());
    std::vector<bool> agree(tools.size(), true);
    // Tools take turns inside each round. Round 0 records each tool's result as its reference, and
    // later rounds add a time and must repeat that result exactly. Any failure stops the benchmark
    // with status 1.
    for (int round = 0; round <= runs; ++round) {  // round 0 is untimed
        for (size_t t = 0; t < tools.size(); ++t) {
            const Run run = run_tool(tools[t]);
            if (!run.error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(run.error));
                return 1;
            }
            if (round > 0)
                times[t].push_back(run.seconds);
            if (round == 0)
                found[t] = run.duplicates;
            else if (run.duplicates != found[t])
                agree[t] = false;  // a tool that changes its mind between runs
        }
    }

    std::printf("\nDuplicate scan: %d media files, %.2f GB (%.0f MiB), %lld known duplicates;\n"
                "median wall time of %d runs, warm cache. \"ours / tool\" below 1 means ours is faster.\n\n",
                facts->files, double(facts->bytes) / 1e9, double(facts->bytes) / MiB,
                static_cast<long long>(facts->duplicates.size()), runs);
    std::printf("| %-34s | %9s | %11s | %10s | %-23s |\n", "tool", "median s", "ours / tool", "duplicates",
                "same set as ours / tree");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(36, '-').constData(), QByteArray(11, '-').constData(),
                QByteArray(13, '-').constData(), QByteArray(12, '-').constData(), QByteArray(25, '-').constData());
    // Index 0 is ours, so every ratio divides our median by the tool's. Ours at 1.2 s against a
    // tool at 2.4 s prints 0.50.
    const double ours = median(times[0]);
    bool all_agree = true;
    for (size_t t = 0; t < tools.size(); ++t) {
        const double m = median(times[t]);
        // A tool must match both our round-0 set and its own reference in every round. For ours
        // this reduces to whether its own answer stayed stable.
        const bool same_as_ours = found[t] == found[0] && agree[t];
        const bool same_as_tree = found[t] == facts->duplicates;
        all_agree = all_agree && same_as_ours && same_as_tree;
        const QString ratio = t == 0 ? QStringLiteral("-") : QString::number(ours / m, 'f', 2);
        std::printf("| %-34s | %9.3f | %11s | %10lld | %-23s |\n", qPrintable(tools[t].label), m,
                    qPrintable(ratio), static_cast<long long>(found[t].size()),
                    qPrintable(QStringLiteral("%1 / %2").arg(same_as_ours ? "yes" : "NO", same_as_tree ? "yes" : "NO")));
    }
    // Status 2 sets a disagreement apart from a tool failure, which returns 1.
    if (!all_agree) {
        std::fprintf(stderr, "\nthe tools disagree on the duplicate files\n");
        return 2;
    }
    return 0;
}

// ---- Extraction (ours against unzip and bsdtar) ----------------------------

struct ArchiveFacts {
    int archives = 0;
    int members = 0;  // files and folders
    int stored = 0;   // file members stored
    int deflated = 0;
    qint64 bytes = 0;      // uncompressed
    qint64 zip_bytes = 0;  // the archives' sizes
    QStringList manifest;  // the tree every tool must produce, as manifest() writes it
};

// Text that deflates well: numbered lines of a few words.
QByteArray text_bytes(qint64 size, std::uint64_t seed) {
    // Each line is the line number, a colon and six words drawn from the 14 with the seeded
    // generator, so the same seed always gives the same text.
    static const char* words[] = {"exposure", "aperture", "album", "holiday", "beach", "sunset", "camera",
                                  "portrait", "landscape", "evening", "mountain", "river", "city", "night"};
    std::mt19937_64 random(seed);
    QByteArray text;
    text.reserve(size + 80);
    for (qint64 line = 1; text.size() < size; ++line) {
        text += QByteArray::number(line) + ':';
        for (int w = 0; w < 6; ++w)
            text += ' ' + QByteArray(words[random() % 14]);
        text += '\n';
    }
    // The text grows to at least size and is then cut back to exactly size, which may split the
    // last line.
    text.truncate(size);
    return text;
}

QByteArray noise_bytes(qint64 size, std::uint64_t seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Same mixing steps as write_noise, but on a QByteArray in memory and with 7 added to the
    // starting state instead of 1.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 7;
    for (qint64 i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // When size is not a multiple of 8, the last word copies only the remaining bytes. Size 13
        // copies 8 bytes and then 5.
        std::memcpy(bytes.data() + i, &z, size_t(std::min<qint64>(8, size - i)));
    }
    return bytes;
}

QString md5_hex(const QByteArray& bytes) {
    // Lower-case hex, the same form manifest writes with toHex, so expected and extracted lines
    // compare equal as strings.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every folder and file below root, sorted: "path/" for a folder and
// "path<TAB>size<TAB>md5" for a file; top-level files (the archives) left out.
std::optional<QStringList> manifest(const QString& root) {
    QStringList lines;
    // Hidden and system entries are included, so a stray extra file or folder shows up as a
    // difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = path.mid(root.size() + 1);
        // Any symbolic link makes the whole manifest fail, and the caller counts that as a
        // differing tree.
        if (info.isSymLink())
            return std::nullopt;
        // Every folder, including each archive's top-level folder, appears as its relative path
        // with a trailing slash. Only files get a size and a hash.
        if (info.isDir()) {
            lines.append(relative + u'/');
            continue;
        }
        // Files directly under root are the hard-linked archives themselves, not extracted
        // content.
        if (!relative.contains(u'/'))
            continue;
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return std::nullopt;
        lines.append(QStringLiteral("%1\t%2\t%3").arg(relative, QString::number(info.size()),
                                                       QString::fromLatin1(hash.result().toHex())));
    }
    // Sorting makes the result independent of the order the directory iteration returns.
    lines.sort();
    return lines;
}

// Writes the archives (or finds them complete from an earlier run with the same settings).
std::optional<ArchiveFacts> make_archives(const QString& folder, int count) {
    const QString root = folder + "/archives";
    const QString stamp = QStringLiteral("version %1, archives %2").arg(ARCHIVES_VERSION).arg(count);
    QFile done_file(folder + "/archives.done");
    QFile expected_file(folder + "/archives.expected");
    if (done_file.open(QIODevice::ReadOnly) && QString::fromUtf8(done_file.readLine()).trimmed() == stamp &&
        expected_file.open(QIODevice::ReadOnly)) {
        ArchiveFacts facts;
        QTextStream in(&done_file);
        in >> facts.archives >> facts.members >> facts.stored >> facts.deflated >> facts.bytes >> facts.zip_bytes;
        QTextStream expected(&expected_file);
        while (!expected.atEnd())
            facts.manifest.append(expected.readLine());
        return facts;
    }
    done_file.close();
    QDir(root).removeRecursively();
    QFile::remove(done_file.fileName());
    if (!QDir().mkpath(root))
        return std::nullopt;

    std::mt19937_64 random(20240602);
    auto uniform = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    auto log_uniform = [&](double low, double high) {
        return qint64(std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random)));
    };
    // Every prefix ends with a slash, so a prefix plus a file name gives a member path directly.
    // uniform(0, 5) indexes these six.
    static const char* folders[] = {"", "DCIM/", "DCIM/100CANON/", "Videos/", "edits/2023/", "notes/"};

    ArchiveFacts facts;
    facts.archives = count;
    // A std::set stores a folder reached by several files only once and keeps the folder lines
    // sorted.
    std::set<QString> tree;  // the manifest's folders, with their files added as written
    std::printf("writing %d archives under %s ...\n", count, qPrintable(root));
    std::fflush(stdout);
    std::uint64_t seed = 1;
    for (int a = 1; a <= count; ++a) {
        const QString name = QStringLiteral("set_%1").arg(a, 2, 10, QChar(u'0'));
        int error = 0;
        // ZIP_TRUNCATE replaces any archive left by an earlier, unfinished build.
        zip_t* archive = zip_open(QFile::encodeName(root + u'/' + name + ".zip").constData(),
                                  ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return std::nullopt;
        std::vector<QByteArray> contents;  // libzip reads them when the archive is closed
        // The 160 slots exceed the most file members an archive gets (150 plus one video), so the
        // vector does not grow while libzip holds pointers to the buffers.
        contents.reserve(160);
        auto add_folder = [&](const QString& path) {
            if (zip_dir_add(archive, path.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
                return false;
            ++facts.members;
            tree.insert(name + u'/' + path);
            return true;
        };
        auto add_file = [&](const QString& path, QByteArray content, bool store) {
            contents.push_back(std::move(content));
            const QByteArray& bytes = contents.back();
            // With freep 0, libzip does not free the bytes, which stay owned by contents until
            // zip_close has read them.
            zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
            const zip_int64_t index =
                source ? zip_file_add(archive, path.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                zip_source_free(source);
                return false;
            }
            // The compression method is chosen per member after it is added: store for the noise
            // files and most photos, deflate for the rest.
            if (zip_set_file_compression(archive, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0)
                return false;
            ++facts.members;
            ++(store ? facts.stored : facts.deflated);
            facts.bytes += bytes.size();
            QString parent = name;
            // Every folder above the file is recorded. In set_01, "DCIM/100CANON/IMG_01003.jpg"
            // adds "set_01/DCIM/" and "set_01/DCIM/100CANON/".
            for (const QString& part : path.split(u'/').mid(0, path.count(u'/'))) {
                parent += u'/' + part;
                tree.insert(parent + u'/');
            }
            // The expected file line, for example "set_01/notes/note_01004.txt", a tab, the size,
            // a tab and the MD5, matches what manifest writes for the extracted file.
            facts.manifest.append(QStringLiteral("%1/%2\t%3\t%4").arg(name, path, QString::number(bytes.size()),
                                                                       md5_hex(bytes)));
            return true;
        };

        // The archive's own folder, which each tool is expected to create, is part of the tree
        // even when no folder member names it.
        tree.insert(name + u'/');
        bool ok = true;
        // Odd-numbered archives add explicit folder entries. Even ones carry their folders only
        // inside member paths, and both kinds must extract to the same tree.
        if (a % 2 == 1)  // half of the archives name their folders too
            ok = add_folder("DCIM/") && add_folder("DCIM/100CANON/");
        // Archives 5, 10, 15, … add a member with no files under it, the only way an empty folder
        // enters the expected tree.
        if (a % 5 == 0)
            ok = ok && add_folder("empty/");
        for (int m = 0; m < 150 && ok; ++m) {
            const QString place = QString::fromLatin1(folders[uniform(0, 5)]);
            // Within each cycle of 15 members, 9 are photos (m % 5 of 0, 1, 2), and 6 of them are
            // stored (m % 3 != 0). The text members are the m % 10 values 3, 4, 8 and 9, and only
            // 3 is stored, so three quarters are deflated. A name such as IMG_01003 comes from a *
            // 1000 + m, padded to five digits.
            if (m % 5 < 3) {  // photos: noise, two thirds stored
                ok = add_file(place + QStringLiteral("IMG_%1.jpg").arg(a * 1000 + m, 5, 10, QChar(u'0')),
                              noise_bytes(log_uniform(8 * KiB, 768 * KiB), seed++), m % 3 != 0);
            } else {  // notes and sidecars: text, three quarters deflated
                ok = add_file(place + QStringLiteral("note_%1.txt").arg(a * 1000 + m, 5, 10, QChar(u'0')),
                              text_bytes(log_uniform(4 * KiB, 256 * KiB), seed++), m % 10 == 3);
            }
        }
        // Archives 4, 8, 12, … get one stored video of 4 to 8 MiB, named after the archive number
        // so names never clash.
        if (ok && a % 4 == 0)  // a video in every fourth archive, stored
            ok = add_file(QStringLiteral("Videos/clip_%1.mp4").arg(a, 2, 10, QChar(u'0')),
                          noise_bytes(uniform(4 * MiB, 8 * MiB), seed++), true);
        // zip_close writes the archive and reads the buffers in contents. On failure the archive
        // is discarded, and nothing is stamped as done.
        if (!ok || zip_close(archive) != 0) {
            zip_discard(archive);
            return std::nullopt;
        }
        // The size is taken after zip_close, once the file on disk is complete.
        facts.zip_bytes += QFileInfo(root + u'/' + name + ".zip").size();
    }
    // Folder lines join the file lines only after every archive is written, and one sort then
    // gives the order manifest produces.
    for (const QString& folder_line : tree)
        facts.manifest.append(folder_line);
    facts.manifest.sort();

    if (!expected_file.open(QIODevice::WriteOnly))
        return std::nullopt;
    for (const QString& line : facts.manifest)
        expected_file.write(line.toUtf8() + '\n');
    if (!done_file.open(QIODevice::WriteOnly))
        return std::nullopt;
    done_file.write(QStringLiteral("%1\n%2 %3 %4 %5 %6 %7\n")
                        .arg(stamp)
                        .arg(facts.archives)
                        .arg(facts.members)
                        .arg(facts.stored)
                        .arg(facts.deflated)
                        .arg(facts.bytes)
                        .arg(facts.zip_bytes)
                        .toUtf8());
    return facts;
}

// A fresh folder holding the archives (hard links; copies where links fail).
bool prepare_run(const QString& archives, const QString& run) {
    // A run folder that cannot be removed is an error. After linking, the sync on the last line
    // flushes pending writes, so a run does not also time earlier disk activity.
    if (!QDir(run).removeRecursively() && QFileInfo::exists(run))
        return false;
    if (!QDir().mkpath(run))
        return false;
    for (const QString& name : QDir(archives).entryList({"*.zip"}, QDir::Files, QDir::Name)) {
        const QString from = archives + u'/' + name;
        const QString to = run + u'/' + name;
        // A hard link shares the archive's data without copying it. When linking fails, for
        // example across file systems, a full copy is made.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to))
            return false;
    }
    ::sync();
    return true;
}

int unzip_only(const QString& folder) {
    const skava::UnzipResult result = skava::unzip_folder(folder);
    std::printf("%d %d %d %d\n", result.total, result.success, result.skipped, result.failed);
    // The exit status is 0 only when nothing failed and every archive succeeded. With total 20,
    // success 19 and skipped 1, the status is 1 and run_tool reports a failure.
    return result.failed == 0 && result.success == result.total ? 0 : 1;
}

int extract_benchmark(const QString& base, int runs, int archive_count) {
    const std::optional<ArchiveFacts> facts = make_archives(base, archive_count);
    if (!facts) {
        std::fprintf(stderr, "cannot write the archives under %s\n", qPrintable(base));
        return 1;
    }
    const QString archives = base + "/archives";
    const QString run = base + "/extract-run";
    // One call per archive, into a folder named after it, as ours does.
    const QString loop = QStringLiteral("cd \"$1\" && for f in *.zip; do d=\"${f%.zip}\"; %1 || exit 1; done");
    // For the shell entries, "sh" becomes $0 and run becomes $1. ${f%.zip} turns set_01.zip into
    // set_01, and "exit 1" makes the first failing archive fail the whole call.
    const std::vector<Tool> tools = {
        {"ours (unzip_folder)", QCoreApplication::applicationFilePath(), {"unzip", run}, {}, false},
        {"unzip -q -o, per archive", "sh", {"-c", loop.arg("unzip -q -o \"$f\" -d \"$d\""), "sh", run}, {}, false},
        {"bsdtar -xf, per archive", "sh",
         {"-c", loop.arg("mkdir -p \"$d\" && bsdtar -xf \"$f\" -C \"$d\""), "sh", run}, {}, false},
    };

    std::printf("warming the page cache ...\n");
    std::fflush(stdout);
    warm_cache(archives);
    std::vector<std::vector<double>> times(tools.size());
    std::vector<bool> same(tools.size(), true);
    std::vector<qsizetype> differing(tools.size(), 0);
    for (int round = 0; round <= runs; ++round) {  // round 0 is untimed
        for (size_t t = 0; t < tools.size(); ++t) {
            // Every tool in every round, round 0 included, starts from a newly built folder, so no
            // tool sees files left by another.
            if (!prepare_run(archives, run)) {
                std::fprintf(stderr, "cannot prepare %s\n", qPrintable(run));
                return 1;
            }
            const Run result = run_tool(tools[t]);
            if (!result.error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(result.error));
                return 1;
            }
            if (round > 0)
                times[t].push_back(result.seconds);
            // The extracted tree is checked in every round, timed or not. One failed check marks
            // the tool as differing for good.
            const std::optional<QStringList> tree = manifest(run);
            if (!tree || *tree != facts->manifest) {
                same[t] = false;
                if (tree) {
                    // The lines on only one side are counted, and the largest count over the
                    // rounds is reported. A tool that drops empty folders with 20 archives misses
                    // set_05/empty/, set_10/empty/, set_15/empty/ and set_20/empty/: 4 lines.
                    const std::set<QString> got(tree->begin(), tree->end());
                    const std::set<QString> want(facts->manifest.begin(), facts->manifest.end());
                    std::vector<QString> only;
                    std::set_symmetric_difference(got.begin(), got.end(), want.begin(), want.end(),
                                                  std::back_inserter(only));
                    differing[t] = std::max(differing[t], qsizetype(only.size()));
                }
            }
        }
    }
    // The last run's extracted files are deleted, and the archives and the expected manifest stay
    // for reuse.
    QDir(run).removeRecursively();

    // Lines ending in a slash are folders, and the remaining manifest lines are files.
    const qsizetype folders = std::count_if(facts->manifest.begin(), facts->manifest.end(),
                                            [](const QString& line) { return line.endsWith(u'/'); });
    std::printf("\nExtraction: %d ZIP archives, %.0f MiB (%d members: %d stored, %d deflated, the rest folders),\n"
                "unpacking to %lld files and %lld folders, %.0f MiB; median wall time of %d runs, warm cache,\n"
                "a fresh folder and a sync before each run. \"ours / tool\" below 1 means ours is faster.\n\n",
                facts->archives, double(facts->zip_bytes) / MiB, facts->members, facts->stored, facts->deflated,
                static_cast<long long>(facts->manifest.size() - folders), static_cast<long long>(folders),
                double(facts->bytes) / MiB, runs);
    std::printf("| %-34s | %9s | %11s | %10s | %-23s |\n", "tool", "median s", "ours / tool", "MiB/s",
                "same tree as the source");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(36, '-').constData(), QByteArray(11, '-').constData(),
                QByteArray(13, '-').constData(), QByteArray(12, '-').constData(), QByteArray(25, '-').constData());
    const double ours = median(times[0]);
    bool all_same = true;
    for (size_t t = 0; t < tools.size(); ++t) {
        const double m = median(times[t]);
        all_same = all_same && same[t];
        const QString ratio = t == 0 ? QStringLiteral("-") : QString::number(ours / m, 'f', 2);
        const QString verdict = same[t] ? QStringLiteral("yes")
                                        : QStringLiteral("NO (%1 lines differ)").arg(differing[t]);
        // The throughput is uncompressed bytes over the median time. 800 MiB in 4 s prints 200.
        std::printf("| %-34s | %9.3f | %11s | %10.0f | %-23s |\n", qPrintable(tools[t].label), m, qPrintable(ratio),
                    double(facts->bytes) / MiB / m, qPrintable(verdict));
    }
    if (!all_same) {
        std::fprintf(stderr, "\nan extracted tree differs from the archives' content\n");
        return 2;
    }
    return 0;
}

int benchmark(const QString& folder, int runs, int file_count, int archive_count, const QString& only) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Every path handed to the tools and then compared is built from this absolute base.
    const QString base = QFileInfo(folder).absoluteFilePath();
    // An empty option runs both halves. A failing scan returns its status before extraction
    // starts.
    if (only != "extract")
        if (const int status = scan_benchmark(base, runs, file_count); status != 0)
            return status;
    if (only != "scan")
        return extract_benchmark(base, runs, archive_count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The two modes, which take exactly one argument, are how the benchmark runs its own tool as a
    // child process. They are checked before option parsing.
    if (args.size() == 3 && args[1] == "scan")
        return scan_only(args[2]);
    if (args.size() == 3 && args[1] == "unzip")
        return unzip_only(args[2]);

    QCommandLineParser parser;
    parser.setApplicationDescription("Times the folder tools against common command-line tools.");
    parser.addHelpOption();
    const QCommandLineOption runs_option("runs", "Timed runs per tool (median reported).", "N", "3");
    const QCommandLineOption files_option("files", "Files in the generated tree.", "N", "3000");
    const QCommandLineOption archives_option("archives", "ZIP archives generated for the extraction.", "N", "20");
    const QCommandLineOption only_option("only", "Run one half only: scan or extract.", "NAME");
    parser.addOption(runs_option);
    parser.addOption(files_option);
    parser.addOption(archives_option);
    parser.addOption(only_option);
    parser.addPositionalArgument("folder", "Where the tree and the archives are written (reused when complete).");
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    // Values that are missing or not numbers read as 0 and are raised to the minimum. "--files 50"
    // becomes 100.
    const int runs = std::max(1, parser.value(runs_option).toInt());
    const int files = std::max(100, parser.value(files_option).toInt());
    const int archives = std::max(1, parser.value(archives_option).toInt());
    const QString only = parser.value(only_option);
    // An unknown name for --only prints the help and exits with status 1.
    if (!only.isEmpty() && only != "scan" && only != "extract")
        parser.showHelp(1);
    return benchmark(parser.positionalArguments().constFirst(), runs, files, archives, only);
}
