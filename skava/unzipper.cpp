// Extracting ZIP archives with libzip.
//
// Every member is written below the extraction folder through folder handles
// opened without following links: a member's name is cleaned of drive
// letters, leading separators and "", "." and ".." components (backslashes
// count as separators); a link met on the way to a member fails the archive;
// a link, a second name of a file or anything else that is not a folder at a
// member's own path is removed and a fresh file written in its place. Members
// stored as links are written as plain files holding the link's text.
#include "skava/unzipper.h"

#include "skava/log.h"
#include "skava/utils.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skava {

namespace {

// Text for an errno value. Read errno right after the failing call, before another call can change
// it.
QString system_error(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Turns a libzip error code from zip_open or zip_fclose into text. The zip_error_t is built from
// the code and must be finalised with zip_error_fini once its string has been copied into the
// QString.
QString zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Moving hands the descriptor over and leaves the source at -1, so exactly one Fd closes it.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Closes the descriptor it holds before taking the other's; moving an Fd onto itself does
    // nothing.
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives up ownership without closing, for callers that must check the result of close
    // themselves, as write_file does.
    int release() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Only ASCII letters count as drive letters, so a UTF-8 byte above 127 is never taken for one.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Used only in error messages; for example, {"a", "b", "c"} with count 2 gives "a/b".
QByteArray joined(const std::vector<QByteArray>& components, size_t count) {
    QByteArray out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += '/';
        out += components[i];
    }
    return out;
}

// Extracts one archive's members into the folder opened as `base`.
class Extractor {
public:
    // base is borrowed, not owned: the caller keeps that descriptor and the archive open for as
    // long as the Extractor is used.
    Extractor(zip_t* archive, int base) : archive_(archive), base_(base) {}

    // Returns the member's error text, or nothing on success. A folder member only creates its
    // folders. A file member is checked for encryption, compression method and a known size before
    // any file is touched, so a rejected member changes nothing on disk.
    std::optional<QString> extract(zip_uint64_t index) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return QStringLiteral("Member %1: damaged: %2").arg(index).arg(QString::fromUtf8(zip_strerror(archive_)));
        // Kept for failure(), which prefixes every later message with the stored name rather than
        // the cleaned path.
        member_ = QString::fromUtf8(st.name);
        const MemberPath path = clean_member_name(QByteArray(st.name));
        if (path.components.empty())
            return failure(QStringLiteral("no usable name"));
        if (path.is_folder)
            return make_folder(path);

        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return failure(QStringLiteral("encrypted"));
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            return failure(QStringLiteral("unsupported compression method %1").arg(st.comp_method));
        if (!(st.valid & ZIP_STAT_SIZE))
            return failure(QStringLiteral("damaged: its size is unknown"));
        return write_file(path, index, st.size);
    }

private:
    std::optional<QString> failure(const QString& what) const {
        return QStringLiteral("Member '%1': %2").arg(member_, what);
    }

    // Opens the folder made of the first `count` components below the base,
    // creating what is missing and following no link on the way. A link at
    // the last of them is replaced by a folder when `replace_last_link`.
    std::optional<QString> open_folder(const MemberPath& path, size_t count, bool replace_last_link, Fd& out) {
        // current owns the folder opened in the previous step; parent starts at the borrowed base
        // and never owns it.
        Fd current;
        int parent = base_;
        for (size_t i = 0; i < count; ++i) {
            const QByteArray& name = path.components[i];
            // With O_NOFOLLOW and O_DIRECTORY, the open fails on a link, on something that is not
            // a folder and on a missing name alike, so the fstatat below tells these cases apart.
            Fd next(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                struct stat st {};
                const bool exists = ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                const bool is_link = exists && S_ISLNK(st.st_mode);
                const QString shown = QString::fromUtf8(joined(path.components, i + 1));
                // A link on the way fails the member, unless it is the last component of a folder
                // member, which is replaced.
                if (is_link && !(replace_last_link && i + 1 == count))
                    return failure(QStringLiteral("'%1' is a link").arg(shown));
                if (exists && !is_link && !S_ISDIR(st.st_mode))
                    return failure(QStringLiteral("'%1' is not a folder").arg(shown));
                if (is_link && ::unlinkat(parent, name.constData(), 0) != 0)
                    return failure(QStringLiteral("cannot replace the link '%1': %2").arg(shown, system_error(errno)));
                // EEXIST is let through: a folder that exists but could not be opened reaches the
                // second openat, whose errno then names the cause.
                if (::mkdirat(parent, name.constData(), 0777) != 0 && errno != EEXIST)
                    return failure(QStringLiteral("cannot create the folder '%1': %2").arg(shown, system_error(errno)));
                next = Fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!next.valid())
                    return failure(QStringLiteral("cannot open the folder '%1': %2").arg(shown, system_error(errno)));
            }
            // The previous folder is closed only now, after the next one has been opened relative
            // to it.
            current = std::move(next);
            parent = current.get();
        }
        // With count 0 no folder is opened and out stays invalid, so callers fall back to base_.
        out = std::move(current);
        return std::nullopt;
    }

    std::optional<QString> make_folder(const MemberPath& path) {
        Fd folder;
        // All components are opened, so the member's own folder is created or reached; its
        // descriptor closes on return.
        return open_folder(path, path.components.size(), true, folder);
    }

    // For example, member "a/b/c.jpg" opens a/b through open_folder and then creates c.jpg in it.
    // A top-level "c.jpg" has depth 1, opens no folder and is written directly under base_.
    std::optional<QString> write_file(const MemberPath& path, zip_uint64_t index, zip_uint64_t declared_size) {
        const size_t depth = path.components.size();
        Fd folder;
        if (auto error = open_folder(path, depth - 1, false, folder))
            return error;
        const int parent = folder.valid() ? folder.get() : base_;
        const QByteArray& name = path.components.back();
        const QString shown = QString::fromUtf8(joined(path.components, depth));

        // Whatever is not a folder at the member's path goes, so the new
        // content never reaches another name of an old file or a link's target.
        struct stat st {};
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                return failure(QStringLiteral("'%1' is a folder").arg(shown));
            if (::unlinkat(parent, name.constData(), 0) != 0)
                return failure(QStringLiteral("cannot replace '%1': %2").arg(shown, system_error(errno)));
        }
        // O_EXCL with O_CREAT fails if anything reappears at the name after the unlink above,
        // instead of writing through it.
        Fd out(::openat(parent, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid())
            return failure(QStringLiteral("cannot write '%1': %2").arg(shown, system_error(errno)));

        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (!file)
            return failure(QStringLiteral("damaged: %1").arg(QString::fromUtf8(zip_strerror(archive_))));
        // The member is always closed. Only the first error found is reported: a copy error is
        // checked before the close result, and the close result before the descriptor's close.
        std::optional<QString> error = copy_content(file, out.get(), declared_size, shown);
        const int close_code = zip_fclose(file);
        if (!error && close_code != 0)
            error = failure(QStringLiteral("damaged: %1").arg(zip_error_text(close_code)));
        // After release, this close is the only one, so its result can be checked; a failed close
        // can mean buffered data never reached the disk.
        if (!error && ::close(out.release()) != 0)
            error = failure(QStringLiteral("cannot write '%1': %2").arg(shown, system_error(errno)));
        return error;
    }

    // Copies at most the declared size; a member that yields more is damaged.
    std::optional<QString> copy_content(zip_file_t* file, int out, zip_uint64_t declared_size, const QString& shown) {
        // Reads in 64 KiB chunks; for example, a declared size of 100000 is read as 65536 bytes
        // and then 34464.
        char buffer[1 << 16];
        zip_uint64_t remaining = declared_size;
        while (remaining > 0) {
            // Never asks for more than the remaining count, so output stops at the declared size
            // even when the stream holds more.
            const zip_int64_t n = zip_fread(file, buffer, std::min<zip_uint64_t>(sizeof buffer, remaining));
            if (n < 0)
                return failure(QStringLiteral("damaged: %1").arg(QString::fromUtf8(zip_file_strerror(file))));
            // A zero read while bytes are still owed means the stream ended early.
            if (n == 0)
                return failure(QStringLiteral("damaged: it ends before its declared size"));
            for (zip_int64_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, size_t(n - done));
                // write may write fewer bytes than asked or be interrupted; the inner loop resumes
                // until the whole chunk is out.
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return failure(QStringLiteral("cannot write '%1': %2").arg(shown, system_error(errno)));
                done += w;
            }
            remaining -= zip_uint64_t(n);
        }
        // Reading on to the end checks the content's checksum.
        const zip_int64_t more = zip_fread(file, buffer, 1);
        if (more < 0)
            return failure(QStringLiteral("damaged: %1").arg(QString::fromUtf8(zip_file_strerror(file))));
        if (more > 0)
            return failure(QStringLiteral("damaged: it holds more than its declared size"));
        return std::nullopt;
    }

    // Borrowed from extract_archive, which closes both after its loop.
    zip_t* archive_;
    int base_;
    QString member_;
};

// Entries beneath a folder, files and folders at any depth; links are counted, not entered.
int count_entries(const QString& folder) {
    int count = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// False for a missing path or a file, so only a folder with at least one entry marks an archive as
// already extracted.
bool holds_something(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Formats the flags in the start log line as True or False.
QString python_bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

// For example, C:\photos\..\a.jpg becomes C:/photos/../a.jpg, loses the C: prefix, and keeps the
// components photos and a.jpg. A ".." component is dropped rather than stepping up, so no path
// climbs above the base.
MemberPath clean_member_name(QByteArray name) {
    MemberPath path;
    name.replace('\\', '/');
    // Decided before the drive letter is cut, so "C:/" is a folder member with no components,
    // which extract reports as having no usable name.
    path.is_folder = name.endsWith('/');
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        name.remove(0, 2);
    for (const QByteArray& part : name.split('/')) {
        if (!part.isEmpty() && part != "." && part != "..")
            path.components.push_back(part);
    }
    return path;
}

// For example, /x/holiday.v2.zip gives /x/holiday.v2 and /x/scans. .zip gives /x/scans; only the
// last suffix is removed.
QString safe_extract_dir(const QString& archive_path) {
    const QString file_name = QFileInfo(archive_path).fileName();
    QString name = file_name.left(file_name.size() - path_suffix(file_name).size());
    while (!name.isEmpty() && (name.endsWith(u' ') || name.endsWith(u'.')))
        name.chop(1);
    // For example, an archive named ..zip leaves "." once its suffix is removed, which the loop
    // above cuts to nothing.
    if (name.isEmpty())
        name = QStringLiteral("extracted");
    return join_path(parent_folder(archive_path), name);
}

std::optional<QString> extract_archive(const QString& archive_path, const QString& target_dir,
                                       const MemberProgress& after_member) {
    // The target folder is created and opened through any links in its path; only names below it
    // are opened with O_NOFOLLOW.
    const QByteArray target = QFile::encodeName(target_dir);
    std::error_code fs_error;
    std::filesystem::create_directories(std::filesystem::path(target.constData()), fs_error);
    if (fs_error)
        return QStringLiteral("Cannot create the folder '%1': %2")
            .arg(target_dir, QString::fromLocal8Bit(fs_error.message().c_str()));
    // The extraction folder itself may be reached through a link; nothing below it is.
    const Fd base(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return QStringLiteral("Cannot open the folder '%1': %2").arg(target_dir, system_error(errno));

    int open_error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &open_error);
    if (!archive)
        return QStringLiteral("Cannot open the archive: %1").arg(zip_error_text(open_error));

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    Extractor extractor(archive, base.get());
    std::optional<QString> error;
    // Stops at the first failing member. Members already written stay on disk, and the error text
    // is returned unchanged.
    for (zip_int64_t j = 0; j < count && !error; ++j) {
        error = extractor.extract(zip_uint64_t(j));
        // Called after members 0, 25, 50 and so on, and only for members that succeeded.
        if (!error && after_member && j % 25 == 0)
            after_member(int(j), int(count));
    }
    // The archive was opened read-only, and zip_discard closes it without writing anything back.
    zip_discard(archive);
    return error;
}

UnzipResult unzip_folder(const QString& folder_path, bool recursive, bool delete_after,
                         const UnzipProgress& progress_callback) {
    // Archives are processed in the directory iterator's order, which get_archive_files does not
    // sort.
    const QStringList archives = get_archive_files(folder_path, recursive);
    qCInfo(lc).noquote() << QStringLiteral("UNZIP: Starting extraction of %1 archives in '%2' (recursive=%3, delete_after=%4)")
                                .arg(archives.size())
                                .arg(folder_path, python_bool(recursive), python_bool(delete_after));

    UnzipResult result;
    result.total = int(archives.size());
    int current = 0;
    for (const QString& archive : archives) {
        ++current;
        const QString name = QFileInfo(archive).fileName();
        const QString extract_dir = safe_extract_dir(archive);

        // A non-empty target folder counts as a finished extraction, so a rerun skips archives
        // handled before.
        if (holds_something(extract_dir)) {
            ++result.skipped;
            UnzipDetail detail;
            detail.file = name;
            detail.status = QStringLiteral("skipped");
            detail.reason = QStringLiteral("Already extracted");
            result.details.append(detail);
            qCInfo(lc).noquote() << QStringLiteral("UNZIP: Skipped '%1' (already extracted to '%2')").arg(name, extract_dir);
            if (progress_callback)
                progress_callback(current, result.total, name, QStringLiteral("skipped"));
            continue;
        }

        MemberProgress after_member;
        if (progress_callback) {
            // Captures the loop's locals by reference and is called only during extract_archive,
            // while they are alive. For example, index 25 of 100 members in a.zip shows "a.zip
            // (26/100)".
            after_member = [&](int index, int count) {
                progress_callback(current, result.total, QStringLiteral("%1 (%2/%3)").arg(name, QString::number(index + 1), QString::number(count)),
                                  QStringLiteral("extracting"));
            };
        }
        std::optional<QString> error = extract_archive(archive, extract_dir, after_member);
        if (!error) {
            // Counts everything beneath the folder, folders included; for example, a/ and a/b.jpg
            // count 2.
            const int file_count = count_entries(extract_dir);
            ++result.success;
            UnzipDetail detail;
            detail.file = name;
            detail.status = QStringLiteral("success");
            detail.extracted_to = extract_dir;
            detail.file_count = file_count;
            result.details.append(detail);
            qCInfo(lc).noquote() << QStringLiteral("UNZIP: OK '%1' -> %2 files in '%3'").arg(name, QString::number(file_count), extract_dir);
            if (delete_after) {
                // unlink removes the archive's own name; if that name is a link, the link goes and
                // its target stays.
                if (::unlink(QFile::encodeName(archive).constData()) == 0)
                    qCInfo(lc).noquote() << QStringLiteral("UNZIP: Deleted source archive '%1'").arg(name);
                else
                    error = QStringLiteral("Cannot delete '%1': %2").arg(archive, system_error(errno));
            }
        }
        // Reached both by a failed extraction and by a failed deletion after a successful one.
        if (error) {
            ++result.failed;
            result.failed_archives.append(archive);
            UnzipDetail detail;
            detail.file = name;
            detail.status = QStringLiteral("failed");
            detail.error = *error;
            result.details.append(detail);
            qCCritical(lc).noquote() << QStringLiteral("UNZIP: FAILED '%1': %2").arg(name, *error);
        }
        // Every archive that was not skipped ends with a "done" call, whatever its outcome.
        if (progress_callback)
            progress_callback(current, result.total, name, QStringLiteral("done"));
    }
    return result;
}

}  // namespace skava
