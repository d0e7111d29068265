#include "skava/dedup.h"

#include "skava/log.h"
#include "skava/utils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

namespace skava {

namespace {

constexpr qint64 QUICK_PART = 65536;              // bytes read from the head and from the tail
constexpr qint64 QUICK_WHOLE = 2 * QUICK_PART;    // files up to this size are read whole
constexpr qint64 BLOCK = 1048576;                 // block size of the full reads

// A digest (32 lower-case hex digits), or the reason it could not be made.
struct Digest {
    QByteArray hex;
    QString error;  // empty on success
};

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

bool open_for_reading(QFile& file) { return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

// Reads up to `wanted` bytes into `buffer` (resized to what was read),
// repeating short reads until the count or the end of the file is reached.
bool read_up_to(QFile& file, qint64 wanted, QByteArray& buffer) {
    buffer.resize(wanted);
    qint64 filled = 0;
    while (filled < wanted) {
        const qint64 got = file.read(buffer.data() + filled, wanted - filled);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += got;
    }
    buffer.resize(filled);
    return true;
}

// Feeds every remaining byte of the file to the hash, block by block.
bool hash_rest(QFile& file, QCryptographicHash& hash, QByteArray& block) {
    do {
        if (!read_up_to(file, BLOCK, block))
            return false;
        hash.addData(block);
    } while (block.size() == BLOCK);
    return true;
}

// The quick fingerprint of a file opened for reading. `part` is working
// memory, kept by the caller across files.
Digest quick_fingerprint_of(QFile& file, QByteArray& part) {
    const qint64 size = file.size();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArray::number(size));
    if (!read_up_to(file, QUICK_PART, part))
        return {{}, file.errorString()};
    hash.addData(part);
    if (size > QUICK_WHOLE) {
        if (!file.seek(size - QUICK_PART) || !read_up_to(file, QUICK_PART, part))
            return {{}, file.errorString()};
        hash.addData(part);
    } else if (size > QUICK_PART) {
        if (!hash_rest(file, hash, part))
            return {{}, file.errorString()};
    }
    return {hash.result().toHex(), {}};
}

Digest full_digest_of(const QString& path) {
    QFile file(path);
    if (!open_for_reading(file))
        return {{}, file.errorString()};
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block;
    if (!hash_rest(file, hash, block))
        return {{}, file.errorString()};
    return {hash.result().toHex(), {}};
}

// Whether two open files are one and the same (device and inode).
bool same_file(QFile& a, QFile& b) {
#ifdef Q_OS_UNIX
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a.handle(), &sa) == 0 && ::fstat(b.handle(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#else
    std::error_code error;
    return std::filesystem::equivalent(QFileInfo(a.fileName()).filesystemFilePath(),
                                       QFileInfo(b.fileName()).filesystemFilePath(), error);
#endif
}

enum class Verdict { Identical, Different, SameFile, Failed };

struct Verification {
    Verdict verdict;
    QString error;  // with Failed
};

// Compares a later file with the first one byte for byte, in blocks. The two
// buffers are working memory, kept by the caller across pairs: fresh blocks
// for every pair would cost a page fault per 4 KiB read.
Verification compare_contents(const QString& later_path, const QString& first_path, QByteArray& a,
                              QByteArray& b) {
    QFile later(later_path);
    QFile first(first_path);
    if (!open_for_reading(later))
        return {Verdict::Failed, later.errorString()};
    if (!open_for_reading(first))
        return {Verdict::Failed, QStringLiteral("cannot read '%1': %2").arg(first_path, first.errorString())};
    if (same_file(later, first))
        return {Verdict::SameFile, {}};
    if (later.size() != first.size())
        return {Verdict::Different, {}};
    while (true) {
        if (!read_up_to(later, BLOCK, a))
            return {Verdict::Failed, later.errorString()};
        if (!read_up_to(first, BLOCK, b))
            return {Verdict::Failed, QStringLiteral("cannot read '%1': %2").arg(first_path, first.errorString())};
        if (a != b)
            return {Verdict::Different, {}};
        if (a.size() < BLOCK)
            return {Verdict::Identical, {}};
    }
}

// Computes `compute(i, state)` for every i below `count` on worker threads,
// each with its own `State` (working memory), and hands the results to
// `consume(i, result)` on the calling thread in the order of i. `announce(i)`
// is called on the calling thread, in order, before the work on i starts; a
// few items are announced ahead of the one consumed.
template <typename Result, typename State, typename Announce, typename Compute, typename Consume>
void ordered_parallel(int count, Announce announce, Compute compute, Consume consume) {
    if (count <= 0)
        return;
    const int thread_count = std::min(std::clamp(QThread::idealThreadCount(), 2, 8), count);
    const int ahead = 2 * thread_count;
    std::vector<std::optional<Result>> results(static_cast<size_t>(count));
    std::mutex mutex;
    std::condition_variable work;   // items released, or stop
    std::condition_variable ready;  // a result arrived
    int released = 0;  // items announced and free to be worked on; guarded by mutex
    int next = 0;      // the next item to work on; guarded by mutex
    bool stop = false;
    int waiting_for = -1;

    std::vector<std::thread> threads;
    threads.reserve(size_t(thread_count));
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            State state;
            while (true) {
                int i;
                {
                    std::unique_lock lock(mutex);
                    work.wait(lock, [&] { return stop || next < released; });
                    if (stop)
                        return;
                    i = next++;
                }
                Result result = compute(i, state);
                std::lock_guard lock(mutex);
                results[size_t(i)].emplace(std::move(result));
                if (i == waiting_for)
                    ready.notify_one();
            }
        });
    }
    struct Joiner {
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        std::condition_variable& work;
        bool& stop;
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            work.notify_all();
            for (std::thread& thread : threads)
                thread.join();
        }
    } joiner{threads, mutex, work, stop};

    int announced = 0;
    for (int i = 0; i < count; ++i) {
        while (announced < count && announced <= i + ahead) {
            announce(announced);
            ++announced;
            {
                std::lock_guard lock(mutex);
                released = announced;
            }
            work.notify_one();
        }
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            waiting_for = i;
            ready.wait(lock, [&] { return results[size_t(i)].has_value(); });
            result = std::move(results[size_t(i)]);
            results[size_t(i)].reset();
        }
        consume(i, *result);
    }
}

// What the quick pass learned of one candidate.
struct QuickResult {
    bool skipped = false;  // its size is shared by no other candidate
    Digest fingerprint;
};

}  // namespace

std::optional<QByteArray> quick_fingerprint(const QString& path) {
    QFile file(path);
    if (!open_for_reading(file))
        return std::nullopt;
    QByteArray part;
    Digest digest = quick_fingerprint_of(file, part);
    if (!digest.error.isEmpty())
        return std::nullopt;
    return digest.hex;
}

std::optional<QByteArray> full_digest(const QString& path) {
    Digest digest = full_digest_of(path);
    if (!digest.error.isEmpty())
        return std::nullopt;
    return digest.hex;
}

QStringList duplicate_candidates(const QString& folder_path, bool recursive) {
    if (folder_path.isEmpty() || !QFileInfo(folder_path).isDir())
        return {};
    // Without FollowSymlinks the iterator does not enter linked folders; without
    // QDir::System broken links and special files are left out.
    QDirIterator it(folder_path, QDir::Files | QDir::Hidden,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    struct Entry {
        QList<uint> key;   // the lower-cased path as code points
        QList<uint> path;  // the path itself, to order paths that differ only in case
        QString text;
    };
    std::vector<Entry> entries;
    while (it.hasNext()) {
        const QString path = it.next();
        if (is_media(it.fileName()))
            entries.push_back({path.toLower().toUcs4(), path.toUcs4(), path});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.path < b.path;
    });
    QStringList paths;
    paths.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries)
        paths.append(entry.text);
    return paths;
}

DuplicateScan scan_duplicates(const QStringList& candidates, const ScanProgress& on_hashing,
                              const ScanProgress& on_verifying) {
    DuplicateScan scan;
    scan.candidates = candidates;

    // The fingerprint starts with the size, so a file whose size no other
    // candidate has can share it with nothing: such a file is only opened
    // (an unreadable one is reported as in any case), not read.
    QHash<qint64, int> with_size;
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.exists())
            ++with_size[info.size()];
    }

    // Quick pass: the first candidate with each fingerprint, and the later ones
    // that repeat it. Fingerprints are made on worker threads; progress, logs
    // and results follow the candidates' order on this thread.
    QHash<QByteArray, QString> first_with;
    const QHash<qint64, int>& sizes = with_size;
    const int count = int(candidates.size());
    ordered_parallel<QuickResult, QByteArray>(
        count,
        [&](int i) {
            if (on_hashing)
                on_hashing(i + 1, count);
        },
        [&](int i, QByteArray& part) {
            QuickResult result;
            QFile file(candidates[i]);
            if (!open_for_reading(file))
                result.fingerprint.error = file.errorString();
            else if (sizes.value(file.size()) < 2)
                result.skipped = true;
            else
                result.fingerprint = quick_fingerprint_of(file, part);
            return result;
        },
        [&](int i, QuickResult& result) {
            if (result.skipped)
                return;
            const QString& path = candidates[i];
            const Digest& fingerprint = result.fingerprint;
            if (!fingerprint.error.isEmpty()) {
                qCCritical(lc).noquote()
                    << QStringLiteral("DEDUP: Error hashing '%1': %2").arg(path, fingerprint.error);
                return;
            }
            const auto found = first_with.constFind(fingerprint.hex);
            if (found == first_with.cend()) {
                first_with.insert(fingerprint.hex, path);
                return;
            }
            scan.suspected.append({path, *found});
            qCInfo(lc).noquote() << QStringLiteral("DEDUP: Duplicate found: '%1' == '%2'")
                                        .arg(file_name(path), file_name(*found));
        });

    // Verification pass: every suspected pair compared afresh, byte for byte,
    // on worker threads; reported in the order found.
    struct Blocks {
        QByteArray later;
        QByteArray first;
    };
    const QList<QPair<QString, QString>>& suspected = scan.suspected;
    const int pairs = int(suspected.size());
    ordered_parallel<Verification, Blocks>(
        pairs,
        [&](int k) {
            if (on_verifying)
                on_verifying(k + 1, pairs);
        },
        [&](int k, Blocks& blocks) {
            const auto& [later, first] = suspected[k];
            return compare_contents(later, first, blocks.later, blocks.first);
        },
        [&](int k, Verification& result) {
            const auto& [later, first] = suspected[k];
            switch (result.verdict) {
            case Verdict::Identical:
                scan.confirmed.append(later);
                break;
            case Verdict::Different:
                qCWarning(lc).noquote()
                    << QStringLiteral("DEDUP: False positive \u2014 '%1' differs from '%2' on full hash, keeping it")
                           .arg(file_name(later), file_name(first));
                break;
            case Verdict::SameFile:
                qCInfo(lc).noquote() << QStringLiteral("DEDUP: '%1' is the same file as '%2', keeping it")
                                            .arg(file_name(later), file_name(first));
                break;
            case Verdict::Failed:
                qCCritical(lc).noquote()
                    << QStringLiteral("DEDUP: Error verifying '%1': %2").arg(later, result.error);
                break;
            }
        });
    return scan;
}

}  // namespace skava
