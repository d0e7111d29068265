#pragma once
// Folder trees written and read as short texts, for the folder tools' tests.
//
// Entry notation, relative to a root:
//   "dir/"            a folder
//   "path -> target"  a symbolic link holding the target text
//   "path"            a regular file; build() fills it with its own path
//   "path <- text"    (listing only) a regular file holding another text
//   "path (fifo)"     (listing only) a named pipe

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace file_tree {

// Creates the entries below root, with any missing parent folders.
inline bool build(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        if (entry.endsWith(u'/')) {
            if (!QDir().mkpath(root + u'/' + entry))
                return false;
            continue;
        }
        const qsizetype arrow = entry.indexOf(QLatin1String(" -> "));
        const QString relative = arrow < 0 ? entry : entry.left(arrow);
        const QString path = root + u'/' + relative;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        if (arrow >= 0) {
            const QByteArray target = QFile::encodeName(entry.mid(arrow + 4));
            if (::symlink(target.constData(), QFile::encodeName(path).constData()) != 0)
                return false;
            continue;
        }
        QFile file(path);
        const QByteArray content = relative.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

namespace detail {

inline void list_into(const QString& root, const QString& relative, QStringList& out) {
    const QString folder = relative.isEmpty() ? root : root + u'/' + relative;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString rel = relative.isEmpty() ? name : relative + u'/' + name;
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            out.append(rel + " (gone)");
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            out.append(rel + " -> " + QFile::decodeName(target.left(n < 0 ? 0 : n)));
        } else if (S_ISDIR(st.st_mode)) {
            out.append(rel + u'/');
            list_into(root, rel, out);
        } else if (S_ISFIFO(st.st_mode)) {
            out.append(rel + " (fifo)");
        } else {
            QFile file(QFile::decodeName(path));
            const QString content = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "?";
            out.append(content == rel ? rel : rel + " <- " + content);
        }
    }
}

}  // namespace detail

// Everything beneath root, links not followed, sorted.
inline QStringList list(const QString& root) {
    QStringList out;
    detail::list_into(root, {}, out);
    out.sort();
    return out;
}

}  // namespace file_tree
