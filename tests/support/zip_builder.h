#pragma once
// ZIP archives written with libzip, every member with the same time stamp
// (so the same members give the same bytes), and small edits of their
// headers that libzip would not write: sizes, names.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

#include <utility>

namespace zip_builder {

struct Member {
    QByteArray name;
    QByteArray content;  // a link's target for links
    enum Kind { File, Folder, Link } kind = File;
    zip_int32_t method = ZIP_CM_DEFLATE;
    bool encrypted = false;  // AES-256 with the password "secret"
};

// Writes an archive with the members in the given order; false on failure.
inline bool write(const QString& path, const QList<Member>& members) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    bool ok = true;
    for (const Member& member : members) {
        zip_int64_t index = -1;
        if (member.kind == Member::Folder) {
            index = zip_dir_add(archive, member.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, member.content.constData(), zip_uint64_t(member.content.size()), 0);
            index = source ? zip_file_add(archive, member.name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source)
                zip_source_free(source);
            if (index >= 0)
                ok = ok && zip_set_file_compression(archive, zip_uint64_t(index), member.method, 0) == 0;
            if (index >= 0 && member.kind == Member::Link)
                ok = ok && zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                            zip_uint32_t(S_IFLNK | 0777) << 16) == 0;
            if (index >= 0 && member.encrypted)
                ok = ok && zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret") == 0;
        }
        ok = ok && index >= 0 && zip_file_set_mtime(archive, zip_uint64_t(index), 946684800, 0) == 0;
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

// The bytes of such an archive; empty on failure.
inline QByteArray bytes(const QList<Member>& members) {
    QTemporaryDir scratch;
    const QString path = scratch.filePath("archive.zip");
    if (!scratch.isValid() || !write(path, members))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Offsets of a member's local header and central directory record (-1 when missing).
inline std::pair<qsizetype, qsizetype> headers_of(const QByteArray& bytes, const QByteArray& name) {
    auto find = [&](const QByteArray& signature, int length_at, int name_at) {
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
            const int length = quint8(bytes[at + length_at]) | (quint8(bytes[at + length_at + 1]) << 8);
            if (bytes.mid(at + name_at, length) == name)
                return at;
        }
        return qsizetype(-1);
    };
    return {find(QByteArray("PK\x03\x04", 4), 26, 30), find(QByteArray("PK\x01\x02", 4), 28, 46)};
}

// Field offsets within the two headers.
struct Field {
    int local;
    int central;
    int width;
};
inline constexpr Field METHOD{8, 10, 2};
inline constexpr Field CRC{14, 16, 4};
inline constexpr Field COMPRESSED_SIZE{18, 20, 4};
inline constexpr Field UNCOMPRESSED_SIZE{22, 24, 4};

inline void put_le(QByteArray& bytes, qsizetype at, quint32 value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Sets a member's field in its local header, its central record, or both.
enum class Where { Local = 1, Central = 2, Both = 3 };
inline bool patch(QByteArray& bytes, const QByteArray& name, Field field, quint32 value, Where where = Where::Both) {
    const auto [local, central] = headers_of(bytes, name);
    if (local < 0 || central < 0)
        return false;
    if (int(where) & int(Where::Local))
        put_le(bytes, local + field.local, value, field.width);
    if (int(where) & int(Where::Central))
        put_le(bytes, central + field.central, value, field.width);
    return true;
}

// Renames a member in both headers to a name of the same length (libzip
// refuses to write two members of one name).
inline bool rename(QByteArray& bytes, const QByteArray& from, const QByteArray& to) {
    const auto [local, central] = headers_of(bytes, from);
    if (local < 0 || central < 0 || from.size() != to.size())
        return false;
    bytes.replace(local + 30, to.size(), to);
    bytes.replace(central + 46, to.size(), to);
    return true;
}

}  // namespace zip_builder
