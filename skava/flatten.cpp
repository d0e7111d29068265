// Flattening a folder tree into its root (flatten_folder) and the count the
// launcher asks for before it (count_media_in_subfolders).
//
// Paths are kept as the file system's bytes, so names that are not valid
// UTF-8 survive; they are decoded only for classification, the log and the
// progress callback. The walk never follows a link to a folder, and a file
// only ever moves under a name that is free at the moment of the move: the
// rename itself refuses an existing entry, so nothing in the root is replaced.
#include "skava/log.h"
#include "skava/utils.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skava {

namespace {

// One entry found beneath the root.
struct Found {
    QByteArray path;      // full path, as bytes
    QByteArray relative;  // relative to the root, components joined by "/"
    QByteArray name;      // the final component
    int depth = 0;        // number of components of `relative`
    bool is_dir = false;  // a real folder (never a link to one)
};

QString decoded(const QByteArray& bytes) { return QFile::decodeName(bytes); }

QByteArray join(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Lists a folder's entries in the order the file system gives them. The root
// may be reached through a link; every folder below it is opened without
// following one. Unreadable folders list as empty.
std::vector<QByteArray> list_folder(const QByteArray& path, bool follow_link) {
    std::vector<QByteArray> names;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Walks the tree beneath the root top-down: each folder's files in listing
// order, then each of its real subfolders in listing order. A link to a folder
// is neither entered nor reported; any other link counts as a file.
void walk(const QByteArray& path, const QByteArray& relative, int depth, bool is_root, std::vector<Found>& out) {
    std::vector<Found> files;
    std::vector<Found> folders;
    for (const QByteArray& name : list_folder(path, is_root)) {
        Found entry;
        entry.path = join(path, name);
        entry.relative = relative.isEmpty() ? name : relative + '/' + name;
        entry.name = name;
        entry.depth = depth + 1;
        struct stat st {};
        if (::lstat(entry.path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            entry.is_dir = true;
            folders.push_back(std::move(entry));
            continue;
        }
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::stat(entry.path.constData(), &target) == 0 && S_ISDIR(target.st_mode))
            continue;  // a linked folder: not ours to enter, move or remove
        files.push_back(std::move(entry));
    }
    for (Found& file : files)
        out.push_back(std::move(file));
    for (Found& folder : folders) {
        const QByteArray sub_path = folder.path;
        const QByteArray sub_relative = folder.relative;
        out.push_back(std::move(folder));
        walk(sub_path, sub_relative, depth + 1, false, out);
    }
}

std::vector<Found> walk_tree(const QString& root) {
    std::vector<Found> out;
    walk(QFile::encodeName(root), {}, 0, true, out);
    return out;
}

bool is_root_folder(const QString& folder_path) {
    return !folder_path.isEmpty() && QFileInfo(folder_path).isDir();
}

// The thirteen media suffixes, as the launcher's count names them.
const std::set<QString>& counted_suffixes() {
    static const std::set<QString> suffixes = {".avi", ".bmp", ".gif", ".jpeg", ".jpg", ".mkv", ".mov",
                                               ".mp4", ".png", ".tif", ".tiff", ".webm", ".webp"};
    return suffixes;
}

QString system_error(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The set of suffixes written as a set of quoted texts: {'.txt', ''}.
QString quoted_set(const std::set<QString>& items) {
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(u'\'' + item + u'\'');
    return u'{' + quoted.join(QStringLiteral(", ")) + u'}';
}

bool entry_exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The candidate names for a moved file: the name itself, then stem_1.suffix,
// stem_2.suffix and so on (split at the last dot).
QByteArray numbered_name(const QByteArray& name, int counter) {
    if (counter == 0)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot < 0 ? name : name.left(dot);
    const QByteArray suffix = dot < 0 ? QByteArray() : name.mid(dot);
    return stem + '_' + QByteArray::number(counter) + suffix;
}

// Copies a regular file or a link to a new entry that must not exist yet, for
// moves across file systems. Returns 0 or the error number; a partial copy is
// removed.
int copy_exclusive(const QByteArray& from, const QByteArray& to) {
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        target.truncate(n);
        return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode))
        return EXDEV;  // a special file cannot be carried over
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += w;
        }
        if (error)
            break;
    }
    if (!error && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    ::close(in);
    if (::close(out) != 0 && !error)
        error = errno;
    if (error)
        ::unlink(to.constData());
    return error;
}

// Moves an entry to a name that must not exist. Returns 0 or the error number
// (EEXIST when the name is taken). Never replaces anything.
int move_exclusive(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    bool may_copy = error == EXDEV;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP) {
        // A file system without the exclusive rename: a second name (which
        // cannot be created over an existing entry), then removal of the first.
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) {
            if (::unlink(from.constData()) == 0)
                return 0;
            error = errno;
            ::unlink(to.constData());
            return error;
        }
        error = errno;
        may_copy = error == EXDEV || error == EPERM || error == EMLINK;
    }
    if (!may_copy)
        return error;
    // Across file systems (or without second names): an exclusive copy, then
    // removal of the source (or of the copy again, should the source stay).
    if (const int copy_error = copy_exclusive(from, to); copy_error != 0)
        return copy_error;
    if (::unlink(from.constData()) != 0) {
        error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

}  // namespace

FlattenResult flatten_folder(const QString& folder_path, bool delete_empty, bool prefix_folder,
                             const FlattenProgress& progress_callback) {
    FlattenResult result;
    if (!is_root_folder(folder_path))
        return result;

    const QByteArray root = QFile::encodeName(folder_path);
    std::vector<Found> to_move;
    std::vector<Found> to_leave;
    for (Found& entry : walk_tree(folder_path)) {
        if (entry.is_dir || entry.depth < 2)
            continue;
        const QString name = decoded(entry.name);
        if (is_media(name))
            to_move.push_back(std::move(entry));
        else if (!is_archive(name))
            to_leave.push_back(std::move(entry));
    }

    qCInfo(lc).noquote() << QStringLiteral("FLATTEN: Found %1 media files to move, %2 non-media files will be left in place")
                                .arg(to_move.size())
                                .arg(to_leave.size());
    if (!to_leave.empty()) {
        std::set<QString> suffixes;
        for (const Found& entry : to_leave)
            suffixes.insert(path_suffix(decoded(entry.name)).toLower());
        qCInfo(lc).noquote() << QStringLiteral("FLATTEN: Non-media extensions found: %1").arg(quoted_set(suffixes));
    }

    const int total = int(to_move.size());
    int number = 0;
    for (const Found& file : to_move) {
        ++number;
        const QString name = decoded(file.name);

        struct stat st {};
        const bool has_times = ::lstat(file.path.constData(), &st) == 0;
        const bool is_link = has_times && S_ISLNK(st.st_mode);

        QByteArray base = file.name;
        if (prefix_folder) {
            const QByteArray folder = file.relative.left(file.relative.size() - file.name.size() - 1);
            base = QByteArray(folder).replace('/', " - ") + " - " + file.name;
        }

        // The first free name, taken by the rename itself; should another
        // entry claim it between the look and the move, the next one is tried.
        int error = 0;
        QByteArray target;
        for (int counter = 0;; ++counter) {
            target = join(root, numbered_name(base, counter));
            if (entry_exists(target))
                continue;
            error = move_exclusive(file.path, target);
            if (error != EEXIST)
                break;
        }
        if (error == 0 && has_times) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            if (::utimensat(AT_FDCWD, target.constData(), times, is_link ? AT_SYMLINK_NOFOLLOW : 0) != 0)
                error = errno;
        }
        if (error == 0) {
            ++result.moved;
        } else {
            qCCritical(lc).noquote() << QStringLiteral("FLATTEN: Failed to move '%1': %2").arg(name, system_error(error));
            ++result.failed;
        }
        if (progress_callback)
            progress_callback(name, number, total);
    }

    if (delete_empty) {
        std::vector<Found> entries = walk_tree(folder_path);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Found& a, const Found& b) { return a.depth > b.depth; });
        for (const Found& entry : entries) {
            // rmdir removes only an empty folder and never follows a link.
            if (entry.is_dir && ::rmdir(entry.path.constData()) == 0)
                ++result.removed_dirs;
        }
    }
    return result;
}

int count_media_in_subfolders(const QString& folder_path) {
    if (!is_root_folder(folder_path))
        return 0;
    int count = 0;
    for (const Found& entry : walk_tree(folder_path)) {
        if (!entry.is_dir && entry.depth >= 2 &&
            counted_suffixes().count(path_suffix(decoded(entry.name)).toLower()) > 0)
            ++count;
    }
    return count;
}

}  // namespace skava
