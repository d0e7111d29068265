// Folder-tools benchmark. The duplicate scan (duplicate_candidates over a
// whole tree, then scan_duplicates) against jdupes -r, fdupes -r and rmlint,
// all started as separate processes on the same generated tree in one run.
//
//   bench_tools [--runs N] [--files N] FOLDER   the benchmark; writes FOLDER/tree once
//   bench_tools scan TREE                        our scan alone: prints the confirmed files
//
// The tree holds media-named files only, none of them empty: pictures of
// 16 KiB to 2 MiB, videos of 3 to 15 MiB, a batch of files of one size,
// pairs of large files sharing size, head and tail but not their middle, and
// a fifth of copies (some originals copied twice) under other names and in
// other folders. Every tool must report the same duplicates: for a tool's
// group, the members other than the first in our order (lower-cased path,
// by code point); the tree's known copies are checked the same way.
//
// Times are wall-clock medians of N runs (tools taking turns) after one
// untimed round that also warms the page cache.

#include "skava/dedup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr int TREE_VERSION = 1;  // raise when the generator changes, so old trees are rebuilt

// ---- The tree -------------------------------------------------------------

// Bytes that differ for every seed (splitmix64), written in blocks.
bool write_noise(const QString& path, qint64 size, std::uint64_t seed, qint64 changed_at = -1) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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
        if (changed_at >= done && changed_at < done + count)
            bytes[changed_at - done] = char(~bytes[changed_at - done]);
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
    return la != lb ? la < lb : a.toUcs4() < b.toUcs4();
}

// The members of every group but its first in our order, sorted.
QStringList later_members(const std::vector<QStringList>& groups) {
    QStringList later;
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
    done_file.close();
    QDir(root).removeRecursively();
    QFile::remove(done_file.fileName());

    std::mt19937_64 random(20240601);
    auto uniform = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    auto log_uniform = [&](double low, double high) {
        return qint64(std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random)));
    };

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
        originals.push_back({place(name + "a.mp4"), size, seed, -1, false});
        originals.push_back({place(name + "b.mp4"), size, seed++, uniform(MiB, size - MiB), false});
    }

    std::map<int, QStringList> groups;  // original index -> paths of its content
    std::vector<std::pair<int, QString>> copy_paths;
    for (int i = 0; i < copies; ++i) {
        int source;
        do
            source = int(uniform(0, qint64(originals.size()) - 1));
        while (!originals[source].copyable);
        const QString name = QFileInfo(originals[source].path).fileName();
        static const char* patterns[] = {"%1", "Copy of %1", "%1", "backup-%1"};
        QString copy_name = QString::fromLatin1(patterns[i % 4]).arg(name);
        if (i % 7 == 0)
            copy_name = copy_name.toUpper();
        QString path = place(copy_name);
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
        if (!write_noise(root + u'/' + o.path, o.size, o.seed, o.changed_at))
            return std::nullopt;
        facts.bytes += o.size;
        groups[i].append(root + u'/' + o.path);
    }
    for (const auto& [source, path] : copy_paths) {
        const Original& o = originals[source];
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
    done_file.write(QStringLiteral("%1\n%2\n%3\n").arg(stamp).arg(facts.files).arg(facts.bytes).toUtf8());
    return facts;
}

// Reads every file once, so that all tools start from a warm page cache.
void warm_cache(const QString& root) {
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    QByteArray block(MiB, Qt::Uninitialized);
    while (it.hasNext()) {
        QFile file(it.next());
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

struct Run {
    double seconds = 0;
    QStringList duplicates;  // sorted
    QString error;
};

Run run_tool(const Tool& tool) {
    Run run;
    if (!tool.output_file.isEmpty())
        QFile::remove(tool.output_file);
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(tool.program, tool.arguments);
    const bool finished = process.waitForFinished(-1);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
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
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    if (!tool.groups) {
        for (const QString& line : lines)
            if (!line.isEmpty())
                run.duplicates.append(line);
        run.duplicates.sort();
        return run;
    }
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
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int scan_only(const QString& tree) {
    const skava::DuplicateScan scan = skava::scan_duplicates(skava::duplicate_candidates(tree, true));
    QTextStream out(stdout);
    for (const QString& path : scan.confirmed)
        out << path << '\n';
    return 0;
}

int benchmark(const QString& folder, int runs, int file_count) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const QString base = QFileInfo(folder).absoluteFilePath();
    const QString root = base + "/tree";
    const std::optional<TreeFacts> facts = make_tree(base, file_count);
    if (!facts) {
        std::fprintf(stderr, "cannot write the tree under %s\n", qPrintable(base));
        return 1;
    }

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
    const double ours = median(times[0]);
    bool all_agree = true;
    for (size_t t = 0; t < tools.size(); ++t) {
        const double m = median(times[t]);
        const bool same_as_ours = found[t] == found[0] && agree[t];
        const bool same_as_tree = found[t] == facts->duplicates;
        all_agree = all_agree && same_as_ours && same_as_tree;
        const QString ratio = t == 0 ? QStringLiteral("-") : QString::number(ours / m, 'f', 2);
        std::printf("| %-34s | %9.3f | %11s | %10lld | %-23s |\n", qPrintable(tools[t].label), m,
                    qPrintable(ratio), static_cast<long long>(found[t].size()),
                    qPrintable(QStringLiteral("%1 / %2").arg(same_as_ours ? "yes" : "NO", same_as_tree ? "yes" : "NO")));
    }
    if (!all_agree) {
        std::fprintf(stderr, "\nthe tools disagree on the duplicate files\n");
        return 2;
    }

    // ---- Extraction (ours against unzip and bsdtar) ------------------------
    // Not measured yet: its fixtures, runs and table go here, after the
    // duplicate scan, sharing make_tree's folder, run_tool and median.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "scan")
        return scan_only(args[2]);

    QCommandLineParser parser;
    parser.setApplicationDescription("Times the folder tools against common command-line tools.");
    parser.addHelpOption();
    const QCommandLineOption runs_option("runs", "Timed runs per tool (median reported).", "N", "3");
    const QCommandLineOption files_option("files", "Files in the generated tree.", "N", "3000");
    parser.addOption(runs_option);
    parser.addOption(files_option);
    parser.addPositionalArgument("folder", "Where the tree is written (reused when complete).");
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    const int runs = std::max(1, parser.value(runs_option).toInt());
    const int files = std::max(100, parser.value(files_option).toInt());
    return benchmark(parser.positionalArguments().constFirst(), runs, files);
}
