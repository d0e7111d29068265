// The launcher's folder tools: the dialogs, questions, progress and reports
// around the plain tool functions, and the file-type registration.

#include "skava/launcher.h"

#include "skava/dedup.h"
#include "skava/file_types.h"
#include "skava/log.h"
#include "skava/unzipper.h"
#include "skava/utils.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QScopeGuard>

namespace skava {

namespace {

// Progress in the unzip-then-flatten pass is redrawn only on every 20th file and on the last one;
// with 45 files it updates at 20, 40 and 45.
constexpr int FLATTEN_REPORT_EVERY = 20;
// The hashing callback lets the window process events only when (i - 1) is a multiple of 50, so at
// i = 1, 51, 101 and so on.
constexpr int HASHING_EVENTS_EVERY = 50;
// Sizes are reported in binary megabytes: 1572864 bytes gives 1.5.
constexpr double BYTES_PER_MB = 1048576.0;

// The capitalised words appear in the dedup log line as "recursive=True" or "recursive=False".
const char* true_false(bool value) { return value ? "True" : "False"; }

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// All three helpers go through the message_box seam; the button returned by the information and
// warning boxes is ignored.
void LauncherWindow::_inform(const QString& title, const QString& text) {
    message_box(QMessageBox::Information, title, text, QMessageBox::Ok);
}

void LauncherWindow::_warn(const QString& title, const QString& text) {
    message_box(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

// Any result other than Yes counts as a refusal, so closing the box cancels the tool that asked.
bool LauncherWindow::_ask(const QString& title, const QString& text) {
    return message_box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Processing events here repaints the bar but also handles clicks, which is why each tool sets
// _tool_running before it starts reporting progress.
void LauncherWindow::_show_progress(QProgressBar* bar, int value, const QString& format) {
    bar->setValue(value);
    bar->setFormat(format);
    QCoreApplication::processEvents();
}

// --- Flatten Folder ----------------------------------------------------------------

void LauncherWindow::_flatten_folder() {
    // A click that arrives while a tool is processing events lands here and does nothing.
    if (_tool_running)
        return;
    // An empty path, as from a cancelled pick, ends the tool without a message.
    const QString folder = pick_folder("Select Folder to Flatten");
    if (folder.isEmpty())
        return;
    // The count is taken before asking, so the question can state it and the bar's maximum matches
    // the number of moves.
    const int count = count_media_in_subfolders(folder);
    if (count == 0) {
        _inform("Nothing to Flatten", "No media files found in subfolders.");
        return;
    }
    if (!_ask("Flatten Folder",
              QStringLiteral("Move %1 media files from subfolders into:\n%2\n\nContinue?").arg(count).arg(folder)))
        return;
    // Both options are read once, before the run, so the flatten and the final report use the same
    // settings.
    const bool delete_empty = _flatten_delete_check->isChecked();
    const bool prefix = _flatten_prefix_check->isChecked();

    _tool_running = true;
    // The guard clears the flag on every exit from this scope, including an exception thrown by
    // the tool.
    auto done = qScopeGuard([this] { _tool_running = false; });
    _flatten_progress->setMaximum(count);
    _flatten_progress->setValue(0);
    _flatten_progress->show();
    // The callback gets each file's name with its position, and the bar shows, for example, "a.jpg
    // (3/40)".
    const FlattenResult result =
        flatten_folder(folder, delete_empty, prefix, [this](const QString& name, int current, int total) {
            _show_progress(_flatten_progress, current,
                           QStringLiteral("%1 (%2/%3)").arg(name, QString::number(current), QString::number(total)));
        });
    _flatten_progress->hide();

    QString message = QStringLiteral("Done!\n\nMoved: %1\nFailed: %2").arg(result.moved).arg(result.failed);
    // The removed-folder count is shown only when deleting empty folders was asked for.
    if (delete_empty)
        message += QStringLiteral("\nEmpty folders removed: %1").arg(result.removed_dirs);
    _inform("Flatten Complete", message);
}

// --- Auto-Unzip ----------------------------------------------------------------------

void LauncherWindow::_unzip_folder() {
    if (_tool_running)
        return;
    const QString folder = pick_folder("Select Folder to Unzip");
    if (folder.isEmpty())
        return;
    const bool recursive = _recursive_check->isChecked();
    bool delete_after = _delete_check->isChecked();
    const bool flatten_after = _unzip_flatten_check->isChecked();
    // Flattening afterwards forces archive deletion and skips the delete question; otherwise a
    // refused confirmation cancels the whole tool rather than extracting without deleting.
    if (flatten_after)
        delete_after = true;
    else if (delete_after && !_ask("Confirm Delete", "Delete ZIP files after extraction?"))
        return;

    // This list is taken before extraction; the cleanup after flattening compares against it to
    // tell this run's archives from ZIPs that came out of them.
    const QStringList archives = get_archive_files(folder, recursive);
    if (archives.isEmpty()) {
        _inform("No Archives", "No ZIP files found in this folder.");
        return;
    }

    _tool_running = true;
    auto done = qScopeGuard([this] { _tool_running = false; });
    // The archive count sets the bar's maximum; the flatten pass below resets it to its own file
    // count.
    _unzip_progress->setMaximum(int(archives.size()));
    _unzip_progress->setValue(0);
    _unzip_progress->show();
    const UnzipResult result =
        unzip_folder(folder, recursive, delete_after, [this](int current, int total, const QString& name, const QString&) {
            _show_progress(_unzip_progress, current,
                           QStringLiteral("%1 (%2/%3)").arg(name, QString::number(current), QString::number(total)));
        });
    _unzip_progress->hide();

    QString message;
    // The flatten here always deletes empty folders and prefixes names, whatever the Flatten
    // group's checkboxes say.
    if (flatten_after) {
        qCInfo(lc).noquote() << QStringLiteral("UNZIP+FLATTEN: Starting flatten of '%1'").arg(folder);
        // The unzip bar is reused for the flatten pass rather than the flatten group's own bar.
        _unzip_progress->show();
        const FlattenResult flattened =
            flatten_folder(folder, true, true, [this](const QString&, int current, int total) {
                // Intermediate files are skipped unless their index is a multiple of
                // FLATTEN_REPORT_EVERY, so the final file always shows the full total.
                if (current % FLATTEN_REPORT_EVERY != 0 && current != total)
                    return;
                // The maximum is set on every report because the flatten total is only known
                // inside the callback.
                _unzip_progress->setMaximum(total);
                _show_progress(_unzip_progress, current,
                               QStringLiteral("Flattening... (%1/%2)").arg(current).arg(total));
            });
        _unzip_progress->hide();
        qCInfo(lc).noquote() << QStringLiteral("UNZIP+FLATTEN: Flatten done \u2014 moved=%1, failed=%2, removed_dirs=%3")
                                    .arg(flattened.moved)
                                    .arg(flattened.failed)
                                    .arg(flattened.removed_dirs);

        // Only archives this run listed and did not fail go: a ZIP that came
        // out of an extracted archive was never extracted itself, and its
        // outer archive is gone.
        int deleted = 0, kept = 0;
        for (const QString& archive : get_archive_files(folder, recursive)) {
            // The failure check comes first, so an archive from the original list whose extraction
            // failed is kept rather than deleted.
            if (result.failed_archives.contains(archive)) {
                qCWarning(lc).noquote() << QStringLiteral("UNZIP+FLATTEN: KEEPING failed archive '%1' (extraction failed)")
                                               .arg(file_name(archive));
                ++kept;
            } else if (!archives.contains(archive)) {
                qCWarning(lc).noquote()
                    << QStringLiteral("UNZIP+FLATTEN: KEEPING unprocessed archive '%1'").arg(file_name(archive));
                ++kept;
            } else if (QFile file(archive); file.remove()) {
                ++deleted;
            } else {
                qCCritical(lc).noquote() << QStringLiteral("UNZIP+FLATTEN: Could not delete '%1': %2")
                                                .arg(file_name(archive), file.errorString());
            }
        }
        qCInfo(lc).noquote() << QStringLiteral("UNZIP+FLATTEN: Cleaned up %1 ZIPs, kept %2 failed ZIPs").arg(deleted).arg(kept);

        message = QStringLiteral("Done! (Unzipped & Flattened)\n\nExtracted: %1 archives\nSkipped: %2\nFailed: %3\n"
                                 "Flattened: %4 files\nFolders removed: %5")
                      .arg(result.success)
                      .arg(result.skipped)
                      .arg(result.failed)
                      .arg(flattened.moved)
                      .arg(flattened.removed_dirs);
        // The warning line is added only when at least one archive failed.
        if (result.failed > 0)
            message += QStringLiteral("\n\n\u26A0 %1 archive(s) failed to extract and were kept.").arg(result.failed);
    } else {
        message = QStringLiteral("Done!\n\nExtracted: %1\nSkipped: %2\nFailed: %3")
                      .arg(result.success)
                      .arg(result.skipped)
                      .arg(result.failed);
    }
    _inform("Unzip Complete", message);
}

void LauncherWindow::_unzip_single(const QString& archive_path) {
    // Extraction goes into the folder chosen by safe_extract_dir; an error string from
    // extract_archive is shown as a warning and nothing is opened.
    const QString target = safe_extract_dir(archive_path);
    if (const std::optional<QString> error = extract_archive(archive_path, target)) {
        _warn("Unzip Error", *error);
        return;
    }
    // When the extracted files hold any media, the first one in get_media_files order opens, with
    // the whole list passed along for navigation; otherwise the tool ends silently.
    const QStringList media = get_media_files(target);
    if (!media.isEmpty())
        _open_single(media.first(), media);
}

// --- Delete Duplicates -------------------------------------------------------------

void LauncherWindow::_find_duplicates() {
    if (_tool_running)
        return;
    const QString folder = pick_folder("Select Folder to Scan for Duplicates");
    if (folder.isEmpty())
        return;
    const bool recursive = _dedup_recursive_check->isChecked();
    // An empty candidate list is reported as "no media" before any hashing starts.
    const QStringList candidates = duplicate_candidates(folder, recursive);
    if (candidates.isEmpty()) {
        _inform("No Media", "No media files found in this folder.");
        return;
    }
    const int count = int(candidates.size());
    qCInfo(lc).noquote() << QStringLiteral("DEDUP: Scanning %1 media files in '%2' (recursive=%3)")
                                .arg(count)
                                .arg(folder, true_false(recursive));

    _tool_running = true;
    auto done = qScopeGuard([this] { _tool_running = false; });
    _dedup_progress->setMaximum(count);
    _dedup_progress->setValue(0);
    _dedup_progress->show();
    // The scan reports in two phases: hashing moves the bar value and processes events only now
    // and then, while verification keeps the bar where hashing left it and changes only the text.
    const DuplicateScan scan = scan_duplicates(
        candidates,
        [this](int i, int total) {
            _dedup_progress->setValue(i);
            _dedup_progress->setFormat(QStringLiteral("Hashing... (%1/%2)").arg(i).arg(total));
            // With i = 1, 51, 101 the window gets a chance to repaint; the frames in between
            // update the bar without processing events.
            if ((i - 1) % HASHING_EVENTS_EVERY == 0)
                QCoreApplication::processEvents();
        },
        [this](int k, int pairs) {
            // The current value is passed back so the bar stays put while only the "Verifying"
            // text counts the pairs.
            _show_progress(_dedup_progress, _dedup_progress->value(),
                           QStringLiteral("Verifying... (%1/%2)").arg(k).arg(pairs));
        });
    _dedup_progress->hide();

    if (scan.confirmed.isEmpty()) {
        _inform("No Duplicates", QStringLiteral("Scanned %1 files \u2014 no duplicates found.").arg(count));
        return;
    }
    qint64 bytes = 0;
    // Sizes are summed before anything is deleted, so the figure describes the files as they were
    // found.
    for (const QString& path : scan.confirmed)
        bytes += QFileInfo(path).size();
    const QString size = QString::asprintf("%.1f", bytes / BYTES_PER_MB);  // halves to even, like printf
    const int found = int(scan.confirmed.size());
    // Both %1 markers take the same argument, the number of files to delete.
    if (!_ask("Duplicates Found", QStringLiteral("Found %1 duplicate files (%2 MB).\n\nThe first copy (alphabetical) "
                                                 "of each file will be kept.\nDelete the %1 duplicates?")
                                      .arg(found)
                                      .arg(size)))
        return;

    int deleted = 0, failed = 0;
    // Each confirmed path is deleted on its own; a failure is counted and logged, and the loop
    // moves on to the next path.
    for (const QString& path : scan.confirmed) {
        QFile file(path);
        if (file.remove()) {
            ++deleted;
        } else {
            ++failed;
            qCCritical(lc).noquote() << QStringLiteral("DEDUP: Failed to delete '%1': %2").arg(path, file.errorString());
        }
    }
    qCInfo(lc).noquote() << QStringLiteral("DEDUP: Done \u2014 deleted=%1, failed=%2").arg(deleted).arg(failed);
    QString message = QStringLiteral("Done!\n\nDeleted: %1 duplicates (%2 MB freed)").arg(deleted).arg(size);
    if (failed > 0)
        message += QStringLiteral("\nFailed to delete: %1").arg(failed);
    _inform("Duplicates Removed", message);
}

// --- File-type registration ----------------------------------------------------------

void LauncherWindow::_register_file_types() {
    // A null writer means no native registry is available, and the user gets the manual steps
    // instead.
    const std::unique_ptr<RegistryWriter> registry = native_registry();
    if (!registry) {
        _inform("macOS", "Right-click a file \u2192 Get Info \u2192 Open with \u2192 select Velmo Viewer \u2192 Change All.");
        return;
    }
    // The registered command is built from the path of the running executable.
    const QString command = open_command(QCoreApplication::applicationFilePath());
    if (const std::optional<QString> error = register_file_types(*registry, command)) {
        _warn("Registration Failed", *error);
        return;
    }
    // The number shown comes from registered_suffixes().
    _inform("Registered", QStringLiteral("Velmo Viewer registered for %1 file types.\n\nDouble-click any image or video "
                                         "to open it in Velmo Viewer.\nYou may need to restart Explorer for changes to "
                                         "take effect.")
                              .arg(registered_suffixes().size()));
}

}  // namespace skava
