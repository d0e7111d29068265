#pragma once
// Extracting ZIP archives next to themselves, each into a folder named after
// the archive. Nothing is ever written outside the extraction folder.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace skava {

// The extraction folder of an archive: its name without the last suffix,
// trailing blanks and dots cut ("extracted" when nothing is left), in the
// archive's own folder.
QString safe_extract_dir(const QString& archive_path);

// A member's place below the extraction folder.
struct MemberPath {
    std::vector<QByteArray> components;  // never empty, ".", ".." or holding "/" or "\\"
    bool is_folder = false;
};

// The place a member's stored name stands for: backslashes count as
// separators; a drive letter, leading separators and "", "." and ".."
// components are dropped. No components left: the name is not usable.
MemberPath clean_member_name(QByteArray name);

// Called after every 25th member with (member index from 0, member count).
using MemberProgress = std::function<void(int index, int count)>;

// Extracts every member of an archive into the folder (created when missing)
// in central-directory order. Returns the error's text, or nothing on success.
std::optional<QString> extract_archive(const QString& archive_path, const QString& target_dir,
                                       const MemberProgress& after_member = {});

struct UnzipDetail {
    QString file;          // the archive's file name
    QString status;        // "skipped", "success" or "failed"
    QString reason;        // skipped: "Already extracted"
    QString extracted_to;  // success: the extraction folder
    int file_count = 0;    // success: entries beneath the extraction folder
    QString error;         // failed: the error's text
};

struct UnzipResult {
    int total = 0;
    int success = 0;
    int failed = 0;
    int skipped = 0;
    QStringList failed_archives;  // full paths, in processing order
    QList<UnzipDetail> details;   // one per outcome, in processing order
};

// (current archive from 1, total, name, status: "skipped", "extracting" or "done").
using UnzipProgress = std::function<void(int current, int total, const QString& name, const QString& status)>;

// Extracts every ZIP archive of a folder (and below it when recursive) into
// its own folder, skipping archives already extracted, deleting the sources
// afterwards when asked.
UnzipResult unzip_folder(const QString& folder_path, bool recursive = false, bool delete_after = false,
                         const UnzipProgress& progress_callback = {});

}  // namespace skava
