#include "skava/dedup.h"

#include "skava/log.h"
#include "skava/utils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstring>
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

    // Quick pass: the first candidate with each fingerprint, and the later ones that repeat it.
    QHash<QByteArray, QString> first_with;
    QByteArray part;
    const int count = int(candidates.size());
    for (int i = 0; i < count; ++i) {
        if (on_hashing)
            on_hashing(i + 1, count);
        const QString& path = candidates[i];
        QFile file(path);
        Digest fingerprint;
        if (!open_for_reading(file))
            fingerprint.error = file.errorString();
        else if (with_size.value(file.size()) < 2)
            continue;
        else
            fingerprint = quick_fingerprint_of(file, part);
        if (!fingerprint.error.isEmpty()) {
            qCCritical(lc).noquote() << QStringLiteral("DEDUP: Error hashing '%1': %2").arg(path, fingerprint.error);
            continue;
        }
        const auto found = first_with.constFind(fingerprint.hex);
        if (found == first_with.cend()) {
            first_with.insert(fingerprint.hex, path);
            continue;
        }
        scan.suspected.append({path, *found});
        qCInfo(lc).noquote() << QStringLiteral("DEDUP: Duplicate found: '%1' == '%2'")
                                    .arg(file_name(path), file_name(*found));
    }

    // Verification pass: every suspected pair compared afresh, byte for byte.
    QByteArray later_block;
    QByteArray first_block;
    const int pairs = int(scan.suspected.size());
    for (int k = 0; k < pairs; ++k) {
        if (on_verifying)
            on_verifying(k + 1, pairs);
        const auto& [later, first] = scan.suspected[k];
        const Verification result = compare_contents(later, first, later_block, first_block);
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
            qCCritical(lc).noquote() << QStringLiteral("DEDUP: Error verifying '%1': %2").arg(later, result.error);
            break;
        }
    }
    return scan;
}

}  // namespace skava
