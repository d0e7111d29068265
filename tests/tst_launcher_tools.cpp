// The launcher's folder tools as the user meets them: the folder dialog, the
// questions and reports, the progress bars, what ends up on disk and in the
// log (Flatten Folder, Auto-Unzip, a dropped archive, Delete Duplicates), one
// tool at a time, and the file-type registration with its registry writes.

#include "skava/file_types.h"
#include "skava/image_viewer.h"
#include "skava/launcher.h"
#include "skava/unzipper.h"
#include "skava/utils.h"

#include "support/file_tree.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/zip_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <zip.h>

#include <functional>

using namespace skava;

namespace {

// ---- Archives ----------------------------------------------------------------
//
// An archive is written from a line "name.zip: member, member, ...":
//   "dir/"        a folder member
//   "name"        a file member holding its own name (deflated)
//   "name!"       a stored file member whose data is damaged in the archive
//   "inner.zip"   a member ending in .zip holds an archive of one file "nested.jpg"
// "name.zip: !" writes bytes that are no archive at all.

struct Member {
    // The member's path inside the archive; a trailing '/' makes write_zip add it as a folder
    // rather than a file.
    QByteArray name;
    QByteArray content;
    // A damaged member is stored uncompressed, so its content lies in the archive file byte for
    // byte and write_zip can alter one of those bytes after writing.
    bool damaged = false;
};

// Turns each Member into a zip_builder member, choosing Folder for names ending in '/' and STORE
// for damaged members (DEFLATE otherwise), writes the archive, then damages the stored data on
// disk; returns false as soon as any step fails.
bool write_zip(const QString& path, const QList<Member>& members) {
    QList<zip_builder::Member> written;
    for (const Member& member : members) {
        const bool folder = member.name.endsWith('/');
        written.append({member.name, member.content, folder ? zip_builder::Member::Folder : zip_builder::Member::File,
                        member.damaged ? ZIP_CM_STORE : ZIP_CM_DEFLATE});
    }
    // The archive must exist in full before any damage is done, because the damage is applied to
    // the written file's bytes.
    if (!zip_builder::write(path, written))
        return false;
    // A stored member's data lies in the file as it is: change one byte of it.
    for (const Member& member : members) {
        if (!member.damaged)
            continue;
        // Read again for each damaged member, so a second damaged member is changed in a file that
        // already carries the first change.
        QByteArray bytes = fixtures::read_bytes(path);
        // The whole content is searched for, not the name alone; for a damaged member it is the
        // name plus a longer tail, so the match falls in the member's data and not in a header
        // holding only the name; no match fails the build.
        const qsizetype at = bytes.lastIndexOf(member.content);
        if (at < 0)
            return false;
        // Changing one bit leaves the sizes and headers as they were, so the archive still opens
        // while that member's bytes no longer agree with what was recorded for them.
        bytes[at] = char(bytes[at] ^ 0x20);
        if (!fixtures::write_bytes(path, bytes))
            return false;
    }
    return true;
}

bool make_archive(const QString& root, const QString& line) {
    const QString name = line.section(u':', 0, 0).trimmed();
    const QString path = root + u'/' + name;
    // The name may hold folders, as in "keep/inner.zip", so the archive's parent folder is created
    // first.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // Everything after the first colon is split on commas; SkipEmptyParts drops blank pieces, so a
    // line with nothing after the colon yields an empty member list.
    const QStringList entries = line.section(u':', 1).split(u',', Qt::SkipEmptyParts);
    // A lone "!" asks for bytes that are not an archive, checked before any member parsing.
    if (entries.size() == 1 && entries.first().trimmed() == "!")
        return fixtures::write_bytes(path, "this is no ZIP archive, only text that looks like one to nobody");
    QList<Member> members;
    for (QString entry : entries) {
        entry = entry.trimmed();
        Member member;
        // The trailing '!' is only a marker: it is removed before the entry becomes the member
        // name, so "b.png!" names the member "b.png".
        member.damaged = entry.endsWith(u'!');
        if (member.damaged)
            entry.chop(1);
        member.name = entry.toUtf8();
        // Example: "b.png!" holds "b.png holds bytes that will not survive", while "a.png" holds
        // just "a.png"; the longer tail gives write_zip a byte run it can find.
        member.content = member.name + (member.damaged ? QByteArray(" holds bytes that will not survive") : "");
        // A member named like an archive holds real archive bytes, so a tool that extracts it
        // finds a working ZIP inside.
        if (entry.endsWith(".zip")) {
            // The inner archive is built in a scratch folder and read into memory before that
            // folder is removed at the end of this block.
            QTemporaryDir scratch;
            const QString inner = scratch.filePath("inner.zip");
            // The inner archive has a single member, "nested.jpg", whose content is its own name.
            if (!write_zip(inner, {{"nested.jpg", "nested.jpg"}}))
                return false;
            member.content = fixtures::read_bytes(inner);
        }
        members.append(member);
    }
    return write_zip(path, members);
}

// ---- Trees -------------------------------------------------------------------

// Builds file_tree entries, where "path=X*n" is a file of n bytes X.
bool build(const QString& root, const QStringList& entries) {
    // Captures the path up to the last '=' followed by one character, a '*' and a count;
    // "a.jpg=A*10" gives path "a.jpg", character 'A' and count 10.
    static const QRegularExpression sized(QStringLiteral("^(.+)=(.)\\*(\\d+)$"));
    // Entries that do not match the sized form are collected here and handed to file_tree::build
    // in one call at the end.
    QStringList plain;
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = sized.match(entry);
        if (!match.hasMatch()) {
            plain.append(entry);
            continue;
        }
        const QString path = root + u'/' + match.captured(1);
        // Parent folders of a sized file are created before it is written, so "S/a.jpg=A*10" works
        // even when S is not listed.
        if (!QDir().mkpath(QFileInfo(path).path()) ||
            !fixtures::write_bytes(path, QByteArray(match.captured(3).toInt(), match.captured(2).at(0).toLatin1())))
            return false;
    }
    // The root is created even when every entry is sized, so an empty list still leaves an
    // existing folder for the tools to open.
    return QDir().mkpath(root) && file_tree::build(root, plain);
}

// The tree as file_tree lists it; archives by name only (their bytes are no text).
QStringList tree(const QString& root) {
    // Entries come from file_tree::list as "path <- content" for files and "path/" for folders, as
    // the expected trees in the cases show.
    QStringList out;
    for (const QString& entry : file_tree::list(root)) {
        // The part before " <- " is the path; for an archive only that part is kept, so its binary
        // content never enters a comparison.
        const QString path = entry.section(QStringLiteral(" <- "), 0, 0);
        out.append(path.endsWith(".zip") ? path : entry);
    }
    return out;
}

// Replaces the "{folder}" placeholder with the real root, so expected texts can be written in the
// data rows before the temporary folder exists; the list is taken by value and returned changed.
QStringList with_folder(QStringList texts, const QString& folder) {
    for (QString& text : texts)
        text.replace("{folder}", folder);
    return texts;
}

// ---- The launcher with its dialogs answered ------------------------------------

struct Box {
    // The four fields are the arguments of one message_box call, recorded in the order the
    // launcher made them.
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// "info", "ask" or "warn" with the buttons each must have, then title and text.
QString describe(const Box& box) {
    // "odd" stays when the icon and the button set do not form one of the three known pairs, so a
    // box with the wrong buttons shows up as a mismatch in the comparison.
    QString kind = "odd";
    if (box.icon == QMessageBox::Information && box.buttons == QMessageBox::Ok)
        kind = "info";
    else if (box.icon == QMessageBox::Question && box.buttons == (QMessageBox::Yes | QMessageBox::No))
        kind = "ask";
    else if (box.icon == QMessageBox::Warning && box.buttons == QMessageBox::Ok)
        kind = "warn";
    // Example: a Question with Yes and No titled "Confirm Delete" becomes "ask Confirm Delete:
    // Delete ZIP files after extraction?".
    return kind + u' ' + box.title + ": " + box.text;
}

// A launcher whose folder dialog returns `folder` and whose message boxes are
// recorded; questions are answered from `answers` in turn (No when none is left).
struct Session {
    // The launcher is the first member, so it is built before the constructor body installs the
    // dialog hooks below, and the hooks capture this Session.
    LauncherWindow launcher;
    // Left empty, the folder dialog returns an empty string, which the tools take as a cancelled
    // dialog.
    QString folder;
    // Each caption the folder dialog was opened with, in order; tests use it to see which tool
    // reached its dialog and how often.
    QStringList captions;
    QList<Box> boxes;
    // Answers are taken from the front, one per question box.
    QList<QMessageBox::StandardButton> answers;
    // Runs after a box is recorded and before its answer is returned, so a test can change the
    // disk while a question is still open.
    std::function<void(const Box&)> on_box;

    Session() {
        launcher.pick_folder = [this](const QString& caption) {
            captions.append(caption);
            return folder;
        };
        // Any request for files gets an empty list.
        launcher.pick_files = [] { return QStringList(); };
        launcher.message_box = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons) {
            boxes.append({icon, title, text, buttons});
            if (on_box)
                on_box(boxes.last());
            // Information and warning boxes are answered Ok no matter what is queued in answers.
            if (icon != QMessageBox::Question)
                return QMessageBox::Ok;
            // An extra question beyond the planned answers is declined with No.
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        };
    }

    // The recorded boxes in the order they were shown, each in the form built by describe.
    QStringList shown() const {
        QStringList texts;
        for (const Box& box : boxes)
            texts.append(describe(box));
        return texts;
    }
};

// Looks at the tools' progress bars each time the launcher lets events through
// (a zero timer fires once per pass) and keeps what a visible bar showed as
// "format [value/maximum]", a repeat of the same view left out.
struct BarWatch {
    // A zero-interval timer fires each time the event loop runs, so a tool that lets events
    // through while working produces one sample per pass.
    QTimer timer;
    // Raw pointers to the launcher's three bars; the launcher must outlive the watch, which holds
    // because each test declares the Session before its BarWatch.
    QList<QProgressBar*> bars;
    // Only the changes are kept: a view equal to the last one recorded is dropped, while an
    // earlier view that comes back later is kept again.
    QStringList seen;
    std::function<void()> on_pass;  // runs on every pass while a bar is visible

    // The timer starts in the constructor, so the watch must be created before the tool is called
    // for the first passes to be seen.
    explicit BarWatch(const LauncherWindow& launcher)
        : bars{launcher._flatten_progress, launcher._unzip_progress, launcher._dedup_progress} {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QProgressBar* bar : bars) {
                // A hidden bar belongs to a tool that is not running and is skipped.
                if (bar->isHidden())
                    continue;
                // Example: a bar with format "Flattening... (20/45)", value 20 and maximum 45
                // gives "Flattening... (20/45) [20/45]".
                const QString view = QStringLiteral("%1 [%2/%3]").arg(bar->format(), QString::number(bar->value()),
                                                                    QString::number(bar->maximum()));
                // Only the last entry is compared, so a view that returns after a different one is
                // recorded again.
                if (seen.isEmpty() || seen.last() != view)
                    seen.append(view);
                if (on_pass)
                    on_pass();
            }
        });
        timer.start(0);
    }
};

// Each tool is expected to hide its bar when it finishes, whatever the outcome; the tests check
// this after every run.
bool all_bars_hidden(const LauncherWindow& launcher) {
    return launcher._flatten_progress->isHidden() && launcher._unzip_progress->isHidden() &&
           launcher._dedup_progress->isHidden();
}

// The log lines that start with one of the prefixes, in order.
QStringList log_lines(const LogCapture& log, const QStringList& prefixes) {
    // Lines are kept in capture order; the break below stops a line that matches several prefixes
    // from being added twice.
    QStringList lines;
    for (const QString& line : log.messages())
        for (const QString& prefix : prefixes)
            if (line.startsWith(prefix)) {
                lines.append(line);
                break;
            }
    return lines;
}

// A registry that records every write as `key [name] = "data"` and fails the
// write numbered fail_at (from 1).
struct FakeRegistry : RegistryWriter {
    // One formatted string per set_value call, in call order, including the write that fails.
    QStringList writes;
    // At zero no write fails, since the count is at least one once a write has been recorded.
    int fail_at = 0;

    std::optional<QString> set_value(const QString& key, const QString& name, const QString& data) override {
        // An empty value name is written as "(default)", matching the expected texts in the
        // registration tests.
        writes.append(QStringLiteral("%1 [%2] = \"%3\"").arg(key, name.isEmpty() ? "(default)" : name, data));
        // The count is checked after the write is recorded, so with fail_at 3 the third write
        // appears in writes and its error is returned.
        if (int(writes.size()) == fail_at)
            return QStringLiteral("Access is denied (write %1)").arg(fail_at);
        // An empty optional means the write succeeded.
        return std::nullopt;
    }
};

// Kept in alphabetical order so they can be compared with sorted() results; 8 image and 5 video
// suffixes make the 13 that registration is expected to cover.
const QStringList IMAGE_SUFFIXES{".bmp", ".gif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"};
const QStringList VIDEO_SUFFIXES{".avi", ".mkv", ".mov", ".mp4", ".webm"};

// Returns a sorted copy and leaves the caller's list unchanged.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

class TestLauncherTools : public QObject {
    Q_OBJECT

private slots:
    // Keeps the application running when viewer windows are closed or deleted between cases.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // Every window a case opened goes.
    void cleanup() {
        // Viewers are gathered first and deleted afterwards; the QPointers turn null if deleting
        // one window also removes another, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<ImageViewer*>(widget))
                windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        // Objects scheduled with deleteLater are destroyed now, so none are left over for the next
        // case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- Every tool starts with its folder dialog ---------------------------------

    void cancelled_folder_dialog_changes_nothing_data() {
        // The tool column also carries options: "delete" turns on deletion after unzipping, and
        // "flatten" in an unzip row turns on flattening after it.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("caption");
        QTest::newRow("flatten") << "flatten" << "Select Folder to Flatten";
        QTest::newRow("unzip") << "unzip" << "Select Folder to Unzip";
        QTest::newRow("unzip, asking before deleting") << "unzip delete" << "Select Folder to Unzip";
        QTest::newRow("unzip and flatten") << "unzip flatten" << "Select Folder to Unzip";
        QTest::newRow("duplicates") << "dedup" << "Select Folder to Scan for Duplicates";
    }
    // The folder dialog returns an empty string here; a queued Yes means that any question the
    // tool asked after all would be recorded and make shown() non-empty.
    void cancelled_folder_dialog_changes_nothing() {
        QFETCH(QString, tool);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        // The tree gives each tool work: a media file in a subfolder, two files with the same
        // bytes and, below, an archive.
        QVERIFY(build(dir.path(), {"S/a.jpg", "a.jpg=A*10", "b.jpg=A*10"}));
        QVERIFY(make_archive(dir.path(), "z.zip: c.jpg"));
        const QStringList before = tree(dir.path());

        Session session;  // the dialog returns nothing
        session.answers = {QMessageBox::Yes};
        session.launcher._delete_check->setChecked(tool.contains("delete"));
        // The flatten tool itself has no such option, so only the "unzip flatten" row turns the
        // check on.
        session.launcher._unzip_flatten_check->setChecked(tool.contains("flatten") && tool != "flatten");
        if (tool == "flatten")
            session.launcher._flatten_folder();
        else if (tool == "dedup")
            session.launcher._find_duplicates();
        else
            session.launcher._unzip_folder();

        QCOMPARE(session.captions, QStringList{caption});
        QCOMPARE(session.shown(), QStringList());
        QCOMPARE(tree(dir.path()), before);
    }

    // --- Flatten Folder -----------------------------------------------------------

    void flatten_flow_data() {
        // One row per user path through Flatten Folder: the tree, the two options, the answer to
        // the question, the boxes expected and the tree afterwards.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<bool>("delete_empty");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("after");  // empty: as before

        // Three media files lie below the root: A/x.jpg, A/B/y.PNG (an upper-case suffix still
        // counts) and B/clip.mp4; top.jpg is already in the root, the text and archive files are
        // not media, and C/ is an empty folder.
        const QStringList mixed{"top.jpg", "A/x.jpg", "A/B/y.PNG", "A/notes.txt", "B/clip.mp4", "C/",
                                "D/keep.txt", "D/arch.zip"};
        const QString question = "ask Flatten Folder: Move 3 media files from subfolders into:\n{folder}\n\nContinue?";

        // "clip.mp4.txt" is not media because only the last suffix counts, and nothing is asked
        // when no subfolder holds media.
        QTest::newRow("media only in the root, text and archives below")
            << QStringList{"top.jpg", "S/notes.txt", "S/x.zip", "S/clip.mp4.txt", "E/"} << true << true
            << QMessageBox::Yes << QStringList{"info Nothing to Flatten: No media files found in subfolders."}
            << QStringList{};
        QTest::newRow("answered No") << mixed << true << true << QMessageBox::No << QStringList{question}
                                     << QStringList{};
        // Prefixed names join the folders with " - ", so A/B/y.PNG becomes "A - B - y.PNG"; A/B, B
        // and C end up empty and are removed (3), while A and D keep their other files.
        QTest::newRow("prefixed, empty folders removed")
            << mixed << true << true << QMessageBox::Yes
            << QStringList{question, "info Flatten Complete: Done!\n\nMoved: 3\nFailed: 0\nEmpty folders removed: 3"}
            << QStringList{"A - B - y.PNG <- A/B/y.PNG", "A - x.jpg <- A/x.jpg", "A/", "A/notes.txt",
                           "B - clip.mp4 <- B/clip.mp4", "D/", "D/arch.zip", "D/keep.txt", "top.jpg"};
        // Names holding "%1" and "%2F" must come through as they are, in the question, the moves
        // and the bar text.
        QTest::newRow("per cent signs in names")
            << QStringList{"S/a%2Fb.jpg", "S/50%1 off.png"} << true << true << QMessageBox::Yes
            << QStringList{"ask Flatten Folder: Move 2 media files from subfolders into:\n{folder}\n\nContinue?",
                           "info Flatten Complete: Done!\n\nMoved: 2\nFailed: 0\nEmpty folders removed: 1"}
            << QStringList{"S - 50%1 off.png <- S/50%1 off.png", "S - a%2Fb.jpg <- S/a%2Fb.jpg"};
        // Without prefixes the files keep their own names, and the folders they leave, even empty
        // ones such as A/B/ and B/, stay.
        QTest::newRow("plain names, folders kept")
            << mixed << false << false << QMessageBox::Yes
            << QStringList{question, "info Flatten Complete: Done!\n\nMoved: 3\nFailed: 0"}
            << QStringList{"A/", "A/B/", "A/notes.txt", "B/", "C/", "D/", "D/arch.zip", "D/keep.txt",
                           "clip.mp4 <- B/clip.mp4", "top.jpg", "x.jpg <- A/x.jpg", "y.PNG <- A/B/y.PNG"};

        // A prefixed name longer than the file system allows cannot be moved.
        const QString deep = "L/" + QString(200, u'n');
        // The prefixed name would be "L - " plus 200 n's, " - ", 60 p's and ".jpg", 271 characters
        // in all, while each folder and file name alone stays shorter; the file stays, S is
        // emptied and removed, and L stays because its file is still there.
        const QString long_file = deep + u'/' + QString(60, u'p') + ".jpg";
        QTest::newRow("a name too long to move")
            << QStringList{long_file, "S/ok.jpg"} << true << true << QMessageBox::Yes
            << QStringList{"ask Flatten Folder: Move 2 media files from subfolders into:\n{folder}\n\nContinue?",
                           "info Flatten Complete: Done!\n\nMoved: 1\nFailed: 1\nEmpty folders removed: 1"}
            << QStringList{"L/", deep + u'/', long_file, "S - ok.jpg <- S/ok.jpg"};
    }
    // Runs Flatten Folder on a "photos" folder inside the temporary folder, then checks the
    // dialog, the boxes, the tree, the bars and the sequence of progress views.
    void flatten_flow() {
        QFETCH(QStringList, before);
        QFETCH(bool, prefix);
        QFETCH(bool, delete_empty);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        const QString root = dir.filePath("photos");
        QVERIFY(build(root, before));
        const QStringList tree_before = tree(root);

        Session session;
        session.folder = root;
        session.answers = {answer};
        session.launcher._flatten_prefix_check->setChecked(prefix);
        session.launcher._flatten_delete_check->setChecked(delete_empty);
        // The watch is created before the tool runs so that it samples the bar from the first
        // pass.
        BarWatch watch(session.launcher);
        session.launcher._flatten_folder();

        QCOMPARE(session.captions, QStringList{"Select Folder to Flatten"});
        QCOMPARE(session.shown(), with_folder(boxes, root));
        QCOMPARE(tree(root), after.isEmpty() ? tree_before : after);
        QVERIFY(all_bars_hidden(session.launcher));

        // While it ran, the bar counted every file: "{name} ({n}/{total})" with the
        // bar's maximum at the total, each file once, in turn.
        if (boxes.size() < 2) {
            QCOMPARE(watch.seen, QStringList());
            return;
        }
        // The expected names are those of media files below the root, an entry holding '/' being
        // in a subfolder.
        QStringList names;
        for (const QString& name : before)
            if (is_media(name) && name.contains(u'/'))
                names.append(QFileInfo(name).fileName());
        // Because repeats are dropped and each file gives a new count, there is exactly one view
        // per moved or attempted file.
        QCOMPARE(int(watch.seen.size()), int(names.size()));
        QStringList named;
        for (int i = 0; i < watch.seen.size(); ++i) {
            // Splits a view such as "x.jpg (1/3) [1/3]" into the name, the count and total in the
            // text, and the bar's value and maximum.
            static const QRegularExpression view(QStringLiteral("^(.+) \\((\\d+)/(\\d+)\\) \\[(\\d+)/(\\d+)\\]$"));
            const QRegularExpressionMatch match = view.match(watch.seen[i]);
            QVERIFY2(match.hasMatch(), qPrintable(watch.seen[i]));
            const QString expected_count = QString::number(i + 1);
            const QString expected_total = QString::number(names.size());
            // The i-th view must show count i + 1 both in its text and as the bar's value, with
            // the total as the bar's maximum.
            QCOMPARE(match.captured(2), expected_count);
            QCOMPARE(match.captured(3), expected_total);
            QCOMPARE(match.captured(4), expected_count);
            QCOMPARE(match.captured(5), expected_total);
            named.append(match.captured(1));
        }
        // Only the set of names is checked; the order in which the files are taken is left open.
        QCOMPARE(sorted(named), sorted(names));
    }

    // --- Auto-Unzip ---------------------------------------------------------------

    // The question about deleting comes before archives are looked for;
    // "Flatten after" deletes without asking.
    void unzip_asks_then_looks_for_archives_data() {
        // Options are given as letters; any letter left out leaves its check box off.
        QTest::addColumn<QString>("options");  // r: Search subfolders, d: Delete ZIPs after, f: Flatten after
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("boxes");

        // In the rows with "d", the delete question comes first; in the "answered No" rows nothing
        // else follows, not even the look for archives.
        const QString confirm = "ask Confirm Delete: Delete ZIP files after extraction?";
        const QString none = "info No Archives: No ZIP files found in this folder.";
        QTest::newRow("deleting, answered No") << "d" << QStringList{"a.jpg"} << QStringList{"z.zip: b.jpg"}
                                               << QMessageBox::No << QStringList{confirm};
        QTest::newRow("deleting, no archives") << "d" << QStringList{"a.jpg"} << QStringList{} << QMessageBox::Yes
                                               << QStringList{confirm, none};
        QTest::newRow("deleting, no archives, answered No")
            << "d" << QStringList{"a.jpg"} << QStringList{} << QMessageBox::No << QStringList{confirm};
        QTest::newRow("no archives") << "" << QStringList{"a.jpg", "S/"} << QStringList{} << QMessageBox::Yes
                                     << QStringList{none};
        // With "f" as well, no delete question is shown; with no archive found the run stops, so
        // S/a.jpg stays in its subfolder.
        QTest::newRow("flatten after: no question, nothing flattened")
            << "df" << QStringList{"S/a.jpg", "T/"} << QStringList{} << QMessageBox::Yes << QStringList{none};
        // Without "r", only the chosen folder is searched, so the archive in S is not found.
        QTest::newRow("archive in a subfolder not searched")
            << "" << QStringList{"S/a.jpg"} << QStringList{"S/z.zip: b.jpg"} << QMessageBox::Yes << QStringList{none};
    }
    // In every row the disk is left as it was and each bar ends up hidden, whatever the boxes
    // were.
    void unzip_asks_then_looks_for_archives() {
        QFETCH(QString, options);
        QFETCH(QStringList, before);
        QFETCH(QStringList, archives);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, boxes);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), before));
        for (const QString& line : archives)
            QVERIFY(make_archive(dir.path(), line));
        const QStringList tree_before = tree(dir.path());

        Session session;
        session.folder = dir.path();
        session.answers = {answer};
        session.launcher._recursive_check->setChecked(options.contains(u'r'));
        session.launcher._delete_check->setChecked(options.contains(u'd'));
        session.launcher._unzip_flatten_check->setChecked(options.contains(u'f'));
        session.launcher._unzip_folder();

        QCOMPARE(session.captions, QStringList{"Select Folder to Unzip"});
        QCOMPARE(session.shown(), boxes);
        QCOMPARE(tree(dir.path()), tree_before);
        QVERIFY(all_bars_hidden(session.launcher));
    }

    void unzip_report_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("log");  // the UNZIP+FLATTEN lines

        // good.zip extracts; again.zip is skipped because a folder named again already exists;
        // broken.zip holds no archive and fails, and its broken/ folder is still left behind in
        // the first two rows.
        const QStringList mixed{"good.zip: a.jpg, sub/, sub/b.png", "again.zip: c.jpg", "broken.zip: !"};
        const QString confirm = "ask Confirm Delete: Delete ZIP files after extraction?";
        QTest::newRow("extracted, skipped and failed")
            << "" << QStringList{"again/readme.txt"} << mixed
            << QStringList{"info Unzip Complete: Done!\n\nExtracted: 1\nSkipped: 1\nFailed: 1"}
            << QStringList{"again.zip", "again/", "again/readme.txt", "broken.zip", "broken/", "good.zip", "good/",
                           "good/a.jpg <- a.jpg", "good/sub/", "good/sub/b.png <- sub/b.png"}
            << QStringList{};
        // With "d" only good.zip is deleted; the skipped and the failed archive both stay.
        QTest::newRow("deleting what was extracted")
            << "d" << QStringList{"again/readme.txt"} << mixed
            << QStringList{confirm, "info Unzip Complete: Done!\n\nExtracted: 1\nSkipped: 1\nFailed: 1"}
            << QStringList{"again.zip", "again/", "again/readme.txt", "broken.zip", "broken/", "good/",
                           "good/a.jpg <- a.jpg", "good/sub/", "good/sub/b.png <- sub/b.png"}
            << QStringList{};

        // Archives in subfolders are not searched, yet the flatten takes media
        // from every subfolder.
        QTest::newRow("flatten after")
            << "f" << QStringList{"old/pic.png", "top.jpg"}
            << QStringList{"holiday.zip: img.jpg, sub/, sub/deep.png, notes.txt", "keep/inner.zip: x.jpg"}
            << QStringList{"info Unzip Complete: Done! (Unzipped & Flattened)\n\nExtracted: 1 archives\nSkipped: 0\n"
                           "Failed: 0\nFlattened: 3 files\nFolders removed: 2"}
            << QStringList{"holiday - img.jpg <- img.jpg", "holiday - sub - deep.png <- sub/deep.png", "holiday/",
                           "holiday/notes.txt <- notes.txt", "keep/", "keep/inner.zip", "old - pic.png <- old/pic.png",
                           "top.jpg"}
            << QStringList{"UNZIP+FLATTEN: Starting flatten of '{folder}'",
                           "UNZIP+FLATTEN: Flatten done \u2014 moved=3, failed=0, removed_dirs=2",
                           "UNZIP+FLATTEN: Cleaned up 0 ZIPs, kept 0 failed ZIPs"};

        // Searching subfolders: an archive in a subfolder is extracted; the one
        // skipped as already extracted goes in the clean-up; the failed one and
        // the ZIP that came out of an archive stay.
        QTest::newRow("flatten after, subfolders searched, one failed")
            << "rf" << QStringList{"old/pic.png", "top.jpg", "again/readme.txt"}
            << QStringList{"holiday.zip: img.jpg, sub/, sub/deep.png, notes.txt, inner.zip", "again.zip: a.jpg",
                           "broken.zip: !", "nested/deep.zip: d.jpg"}
            << QStringList{"info Unzip Complete: Done! (Unzipped & Flattened)\n\nExtracted: 2 archives\nSkipped: 1\n"
                           "Failed: 1\nFlattened: 4 files\nFolders removed: 5\n\n"
                           "\u26A0 1 archive(s) failed to extract and were kept."}
            << QStringList{"again/", "again/readme.txt", "broken.zip", "holiday - img.jpg <- img.jpg",
                           "holiday - sub - deep.png <- sub/deep.png", "holiday/", "holiday/inner.zip",
                           "holiday/notes.txt <- notes.txt", "nested - deep - d.jpg <- d.jpg",
                           "old - pic.png <- old/pic.png", "top.jpg"}
            << QStringList{"UNZIP+FLATTEN: Starting flatten of '{folder}'",
                           "UNZIP+FLATTEN: Flatten done \u2014 moved=4, failed=0, removed_dirs=5",
                           "UNZIP+FLATTEN: KEEPING failed archive 'broken.zip' (extraction failed)",
                           "UNZIP+FLATTEN: KEEPING unprocessed archive 'inner.zip'",
                           "UNZIP+FLATTEN: Cleaned up 1 ZIPs, kept 2 failed ZIPs"};
    }
    // Runs Auto-Unzip on a "downloads" folder with a queued Yes, then compares boxes, tree and the
    // UNZIP+FLATTEN log lines; rows without "f" expect no such lines.
    void unzip_report() {
        QFETCH(QString, options);
        QFETCH(QStringList, before);
        QFETCH(QStringList, archives);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, after);
        QFETCH(QStringList, log);
        QTemporaryDir dir;
        const QString root = dir.filePath("downloads");
        QVERIFY(build(root, before));
        for (const QString& line : archives)
            QVERIFY(make_archive(root, line));

        // The capture is created before the launcher, so every log line of the run is caught.
        LogCapture capture;
        Session session;
        session.folder = root;
        // The Yes answers the delete question in the row with "d"; in the other rows it is never
        // used.
        session.answers = {QMessageBox::Yes};
        session.launcher._recursive_check->setChecked(options.contains(u'r'));
        session.launcher._delete_check->setChecked(options.contains(u'd'));
        session.launcher._unzip_flatten_check->setChecked(options.contains(u'f'));
        session.launcher._unzip_folder();

        QCOMPARE(session.shown(), boxes);
        QCOMPARE(tree(root), after);
        QCOMPARE(log_lines(capture, {"UNZIP+FLATTEN:"}), with_folder(log, root));
        QVERIFY(all_bars_hidden(session.launcher));
        // The check boxes are options of the run only.
        QCOMPARE(session.launcher._delete_check->isChecked(), options.contains(u'd'));
    }

    // The bar names the archive and its member every 25 members, then the
    // flatten every 20 files and at its last one.
    void unzip_progress() {
        // 45 members p01 to p45, zero-padded to two digits so that sorted order is also numeric
        // order.
        QTemporaryDir dir;
        QStringList members;
        for (int i = 1; i <= 45; ++i)
            members.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar(u'0')));
        QVERIFY(make_archive(dir.path(), "many.zip: " + members.join(", ")));

        Session session;
        session.folder = dir.path();
        session.launcher._unzip_flatten_check->setChecked(true);
        BarWatch watch(session.launcher);
        session.launcher._unzip_folder();

        // Expected views: the extraction reports members 1 and 26, then the archive's own "(1/1)"
        // report with the bar at one of one archive; the flatten reports files 20 and 40 and its
        // last, 45.
        QCOMPARE(watch.seen, (QStringList{"many.zip (1/45) (1/1) [1/1]", "many.zip (26/45) (1/1) [1/1]",
                                          "many.zip (1/1) [1/1]", "Flattening... (20/45) [20/45]",
                                          "Flattening... (40/45) [40/45]", "Flattening... (45/45) [45/45]"}));
        QVERIFY(all_bars_hidden(session.launcher));
        QCOMPARE(session.shown(),
                 QStringList{"info Unzip Complete: Done! (Unzipped & Flattened)\n\nExtracted: 1 archives\nSkipped: 0\n"
                             "Failed: 0\nFlattened: 45 files\nFolders removed: 1"});
        // Every file ends up in the root as "many - pNN.jpg"; with the many/ folder removed and
        // the archive gone, only the 45 files remain.
        QCOMPARE(tree(dir.path()).size(), 45);
        QCOMPARE(tree(dir.path()).first(), QString("many - p01.jpg <- p01.jpg"));

        // An archive's name is shown as it is, per cent signs and all (its last
        // report is the launcher's own text; the member reports come from the
        // extraction).
        QTemporaryDir other;
        // The archive's name holds "%1" and "%2F", which must reach the bar text unchanged.
        QVERIFY(make_archive(other.path(), "50%1 a%2Fb.zip: notes.txt"));
        Session again;
        again.folder = other.path();
        BarWatch watch_again(again.launcher);
        again.launcher._unzip_folder();
        QVERIFY(!watch_again.seen.isEmpty());
        QCOMPARE(watch_again.seen.last(), QString("50%1 a%2Fb.zip (1/1) [1/1]"));
    }

    // --- A dropped archive ----------------------------------------------------------

    void dropped_archive_data() {
        // Each row drops one archive named trip.zip on the launcher, which extracts it into trip/
        // beside it.
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("opened");  // the viewer's list; empty: no viewer
        QTest::addColumn<bool>("error");          // the "Unzip Error" box
        QTest::addColumn<QStringList>("after");

        // The viewer lists only media at the top of trip/, in an order where b2 comes before b10;
        // notes.txt and sub/c.png are left out, and the archive itself stays.
        QTest::newRow("media at the top")
            << "trip.zip: b10.png, notes.txt, b2.png, sub/, sub/c.png, a.jpg" << QStringList{}
            << QStringList{"trip/a.jpg", "trip/b2.png", "trip/b10.png"} << false
            << QStringList{"trip.zip", "trip/", "trip/a.jpg <- a.jpg", "trip/b10.png <- b10.png",
                           "trip/b2.png <- b2.png", "trip/notes.txt <- notes.txt", "trip/sub/",
                           "trip/sub/c.png <- sub/c.png"};
        // Media only in a subfolder opens no viewer, even though c.png is extracted.
        QTest::newRow("media only in a subfolder")
            << "trip.zip: notes.txt, sub/c.png" << QStringList{} << QStringList{} << false
            << QStringList{"trip.zip", "trip/", "trip/notes.txt <- notes.txt", "trip/sub/",
                           "trip/sub/c.png <- sub/c.png"};
        // The extracted a.jpg takes the archive's content, while old.png from before stays and is
        // listed in the viewer as well.
        QTest::newRow("an earlier extraction is replaced")
            << "trip.zip: a.jpg" << QStringList{"trip/a.jpg", "trip/old.png"}
            << QStringList{"trip/a.jpg", "trip/old.png"} << false
            << QStringList{"trip.zip", "trip/", "trip/a.jpg <- a.jpg", "trip/old.png"};
        // The first member is extracted before the damaged one stops the extraction; the warning
        // is shown and no viewer opens, even though a.png is on disk.
        QTest::newRow("damaged after its first member")
            << "trip.zip: a.png, b.png!" << QStringList{} << QStringList{} << true
            << QStringList{"trip.zip", "trip/", "trip/a.png <- a.png"};
        // Even for bytes that are no archive, the trip/ folder is left behind, and a warning is
        // shown.
        QTest::newRow("no archive at all") << "trip.zip: !" << QStringList{} << QStringList{} << true
                                           << QStringList{"trip.zip", "trip/"};
    }
    // Drops one archive through _unzip_single and checks the warning, the tree, that no folder
    // dialog opened and the viewer's file list and current file.
    void dropped_archive() {
        QFETCH(QString, archive);
        QFETCH(QStringList, before);
        QFETCH(QStringList, opened);
        QFETCH(bool, error);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), before));
        QVERIFY(make_archive(dir.path(), archive));
        const QString path = dir.filePath("trip.zip");
        QString expected_error;
        if (error) {  // what extraction says of this archive anywhere
            QTemporaryDir elsewhere;
            QVERIFY(QFile::copy(path, elsewhere.filePath("trip.zip")));
            // The expected warning text comes from extract_archive itself, run on a copy in
            // another folder, so the test does not depend on the library's wording; an empty
            // result means the archive extracted, and the check below fails.
            expected_error = extract_archive(elsewhere.filePath("trip.zip"), elsewhere.filePath("out")).value_or("");
            QVERIFY(!expected_error.isEmpty());
        }

        Session session;
        // _unzip_single is called directly with the path, as a drop would do, so no folder dialog
        // is involved.
        session.launcher._unzip_single(path);

        QCOMPARE(session.shown(), error ? QStringList{"warn Unzip Error: " + expected_error} : QStringList{});
        // The damaged member itself may or may not be on disk; what came before it stays.
        QStringList listed = tree(dir.path());
        listed.removeIf([](const QString& entry) { return entry.startsWith("trip/b.png"); });
        QCOMPARE(listed, after);
        QCOMPARE(session.captions, QStringList());
        if (opened.isEmpty()) {
            QVERIFY(session.launcher._viewers.isEmpty());
            return;
        }
        // Exactly one viewer is expected; _viewers holds pointers that are read with data().
        QCOMPARE(session.launcher._viewers.size(), 1);
        auto* viewer = qobject_cast<ImageViewer*>(session.launcher._viewers.first().data());
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QStringList paths;
        for (const QString& name : opened)
            paths.append(dir.filePath(name));
        QCOMPARE(viewer->_file_list, paths);
        // The viewer opens on the first file of its list.
        QCOMPARE(viewer->current_file(), paths.first());
    }

    // The archive is extracted while the drop is read, so its viewer comes
    // before the one of the dropped image, whatever the order of the two.
    void drop_of_an_archive_and_an_image_data() {
        QTest::addColumn<bool>("archive_first");
        QTest::newRow("archive, then image") << true;
        QTest::newRow("image, then archive") << false;
    }
    void drop_of_an_archive_and_an_image() {
        QFETCH(bool, archive_first);
        QTemporaryDir dir;
        QVERIFY(make_archive(dir.path(), "trip.zip: b.png, a.jpg"));
        // A 40 by 30 ramp image saved as PNG serves as the dropped image.
        QVERIFY(fixtures::save_image(fixtures::ramp_image(40, 30), dir.filePath("pic.png")));
        const QString archive = dir.filePath("trip.zip");
        const QString image = dir.filePath("pic.png");

        Session session;
        session.launcher._handle_dropped(archive_first ? QStringList{archive, image} : QStringList{image, archive});

        QCOMPARE(session.shown(), QStringList());
        QCOMPARE(session.launcher._viewers.size(), 2);
        auto* first = qobject_cast<ImageViewer*>(session.launcher._viewers[0].data());
        auto* second = qobject_cast<ImageViewer*>(session.launcher._viewers[1].data());
        QVERIFY(first && second);
        // The archive's members were written as b.png then a.jpg, yet the viewer lists a.jpg first
        // and opens on it.
        QCOMPARE(first->_file_list, (QStringList{dir.filePath("trip/a.jpg"), dir.filePath("trip/b.png")}));
        QCOMPARE(first->current_file(), dir.filePath("trip/a.jpg"));
        QCOMPARE(second->_file_list, QStringList{image});
    }

    // --- Delete Duplicates ----------------------------------------------------------

    void duplicates_flow_data() {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QString>("vanishes");  // removed while the question is open
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("after");  // empty: as before
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QStringList>("log");  // "DEDUP: Scanning", "DEDUP: Done", "DEDUP: Failed" lines

        // a, b and C hold the same 786432 bytes; n.txt has them too but is not media; d.png is
        // unique, so four media files are scanned; the two copies come to 2 × 786432 = 1572864
        // bytes, 1.5 MB of 1048576 bytes.
        const QStringList three{"a.jpg=A*786432", "b.jpg=A*786432", "C.jpg=A*786432", "d.png=D*5", "n.txt=A*786432"};
        const QString found = "ask Duplicates Found: Found 2 duplicate files (1.5 MB).\n\nThe first copy "
                              "(alphabetical) of each file will be kept.\nDelete the 2 duplicates?";
        // Hashing shows only its first file here; verifying counts two files while the bar stays
        // at four of four.
        const QStringList scanned{"Hashing... (1/4) [1/4]", "Verifying... (1/2) [4/4]", "Verifying... (2/2) [4/4]"};
        const QString scanning = "DEDUP: Scanning 4 media files in '{folder}' (recursive=True)";

        // Without subfolders only notes.txt is seen, and it is not media, so neither a progress
        // view nor a DEDUP line appears.
        QTest::newRow("no media") << false << QStringList{"notes.txt", "S/a.jpg"} << QMessageBox::Yes << ""
                                  << QStringList{"info No Media: No media files found in this folder."}
                                  << QStringList{} << QStringList{} << QStringList{};
        // a.jpg and b.png have the same size but different bytes, and c.mp4 differs in size, so
        // nothing is a duplicate.
        QTest::newRow("no duplicates")
            << true << QStringList{"a.jpg=A*10", "b.png=B*10", "c.mp4=A*11"} << QMessageBox::Yes << ""
            << QStringList{"info No Duplicates: Scanned 3 files \u2014 no duplicates found."} << QStringList{}
            << QStringList{"Hashing... (1/3) [1/3]"}
            << QStringList{"DEDUP: Scanning 3 media files in '{folder}' (recursive=True)"};
        QTest::newRow("copies in subfolders not searched")
            << false << QStringList{"a.jpg=A*10", "S/a.jpg=A*10"} << QMessageBox::Yes << ""
            << QStringList{"info No Duplicates: Scanned 1 files \u2014 no duplicates found."} << QStringList{}
            << QStringList{"Hashing... (1/1) [1/1]"}
            << QStringList{"DEDUP: Scanning 1 media files in '{folder}' (recursive=False)"};

        QStringList many;
        for (int i = 1; i <= 52; ++i)
            many.append(QStringLiteral("f%1.jpg=%2*%1").arg(i).arg(QChar(u'a' + i % 26)));
        QTest::newRow("events let through every fiftieth file")
            << true << many << QMessageBox::Yes << ""
            << QStringList{"info No Duplicates: Scanned 52 files \u2014 no duplicates found."} << QStringList{}
            << QStringList{"Hashing... (1/52) [1/52]", "Hashing... (51/52) [51/52]"}
            << QStringList{"DEDUP: Scanning 52 media files in '{folder}' (recursive=True)"};

        // Answering No leaves every file, while the scan's progress and log are the same as in the
        // Yes row.
        QTest::newRow("answered No") << true << three << QMessageBox::No << "" << QStringList{found}
                                     << QStringList{} << scanned << QStringList{scanning};
        // a.jpg is kept, b.jpg and C.jpg are deleted; since "C" comes before "a" in plain code
        // order, keeping a.jpg shows that case is ignored in the alphabetical choice.
        QTest::newRow("answered Yes")
            << true << three << QMessageBox::Yes << ""
            << QStringList{found, "info Duplicates Removed: Done!\n\nDeleted: 2 duplicates (1.5 MB freed)"}
            << QStringList{"a.jpg <- " + QString(786432, u'A'), "d.png <- DDDDD", "n.txt <- " + QString(786432, u'A')}
            << scanned << QStringList{scanning, "DEDUP: Done \u2014 deleted=2, failed=0"};
        // C.jpg is removed while the question is open, so its deletion fails; the failure's log
        // line ends with a system message that varies, checked by prefix only.
        QTest::newRow("a copy gone before it is deleted")
            << true << three << QMessageBox::Yes << "C.jpg"
            << QStringList{found,
                           "info Duplicates Removed: Done!\n\nDeleted: 1 duplicates (1.5 MB freed)\nFailed to delete: 1"}
            << QStringList{"a.jpg <- " + QString(786432, u'A'), "d.png <- DDDDD", "n.txt <- " + QString(786432, u'A')}
            << scanned
            << QStringList{scanning, "DEDUP: Failed to delete '{folder}/C.jpg': ",
                           "DEDUP: Done \u2014 deleted=1, failed=1"};
        // The paths "x/photo.jpg" and "y.jpg" are compared, so the copy in the subfolder is kept
        // and the root's y.jpg is deleted; 1000 bytes shows as 0.0 MB.
        QTest::newRow("the copy in a subfolder sorts first")
            << true << QStringList{"y.jpg=P*1000", "x/photo.jpg=P*1000"} << QMessageBox::Yes << ""
            << QStringList{"ask Duplicates Found: Found 1 duplicate files (0.0 MB).\n\nThe first copy (alphabetical) "
                           "of each file will be kept.\nDelete the 1 duplicates?",
                           "info Duplicates Removed: Done!\n\nDeleted: 1 duplicates (0.0 MB freed)"}
            << QStringList{"x/", "x/photo.jpg <- " + QString(1000, u'P')}
            << QStringList{"Hashing... (1/2) [1/2]", "Verifying... (1/1) [2/2]"}
            << QStringList{"DEDUP: Scanning 2 media files in '{folder}' (recursive=True)",
                           "DEDUP: Done \u2014 deleted=1, failed=0"};
    }
    // Runs Delete Duplicates on a "pictures" folder and checks the boxes, tree, progress views and
    // selected DEDUP log lines.
    void duplicates_flow() {
        QFETCH(bool, recursive);
        QFETCH(QStringList, before);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, vanishes);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, after);
        QFETCH(QStringList, progress);
        QFETCH(QStringList, log);
        QTemporaryDir dir;
        const QString root = dir.filePath("pictures");
        QVERIFY(build(root, before));
        const QStringList tree_before = tree(root);

        LogCapture capture;
        Session session;
        session.folder = root;
        session.answers = {answer};
        session.launcher._dedup_recursive_check->setChecked(recursive);
        // The hook is set only when a row names a file, and it acts only on the question box,
        // after the scan is done.
        if (!vanishes.isEmpty())
            session.on_box = [&](const Box& box) {
                if (box.icon == QMessageBox::Question)
                    QFile::remove(root + u'/' + vanishes);
            };
        BarWatch watch(session.launcher);
        session.launcher._find_duplicates();

        QCOMPARE(session.captions, QStringList{"Select Folder to Scan for Duplicates"});
        QCOMPARE(session.shown(), boxes);
        QCOMPARE(tree(root), after.isEmpty() ? tree_before : after);
        QCOMPARE(watch.seen, progress);
        QVERIFY(all_bars_hidden(session.launcher));

        // Only the scanning, done and failure lines are compared; any other DEDUP lines are
        // ignored.
        QStringList lines = log_lines(capture, {"DEDUP: Scanning", "DEDUP: Done", "DEDUP: Failed"});
        log = with_folder(log, root);
        QCOMPARE(lines.size(), log.size());
        for (int i = 0; i < lines.size(); ++i)  // an error's own text follows the last ": "
            QVERIFY2(log[i].endsWith(": ") ? lines[i].startsWith(log[i]) && lines[i].size() > log[i].size()
                                           : lines[i] == log[i],
                     qPrintable(lines[i]));
    }

    // --- One tool at a time -------------------------------------------------------

    // A tool lets the window handle events while it runs; a click on any tool
    // button then does nothing, and once the tool is done the buttons work again.
    void one_tool_at_a_time_data() {
        // Every pair of tools is tried, the same tool twice included: nine rows.
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("clicked");
        for (const char* running : {"flatten", "unzip", "dedup"})
            for (const char* clicked : {"flatten", "unzip", "dedup"})
                QTest::addRow("%s, then %s", running, clicked) << running << clicked;
    }
    void one_tool_at_a_time() {
        QFETCH(QString, running);
        QFETCH(QString, clicked);
        const QMap<QString, QString> captions{{"flatten", "Select Folder to Flatten"},
                                              {"unzip", "Select Folder to Unzip"},
                                              {"dedup", "Select Folder to Scan for Duplicates"}};
        const QMap<QString, QString> reports{
            {"flatten", "Flatten Complete"}, {"unzip", "Unzip Complete"}, {"dedup", "Duplicates Removed"}};
        QTemporaryDir dir;
        // The tree gives each tool work: S/a.jpg to flatten, two files with the same three bytes
        // for the duplicate scan and an archive to unzip.
        QVERIFY(build(dir.path(), {"S/a.jpg", "b.jpg=B*3", "c.jpg=B*3"}));
        QVERIFY(make_archive(dir.path(), "z.zip: d.png"));

        Session session;
        session.folder = dir.path();
        // The one Yes answers whichever tool asks first; since the running tool is the only one
        // expected to ask, it gets it.
        session.answers = {QMessageBox::Yes};
        LauncherWindow& launcher = session.launcher;
        auto click = [&launcher](const QString& tool) {
            if (tool == "flatten")
                launcher._flatten_folder();
            else if (tool == "unzip")
                launcher._unzip_folder();
            else
                launcher._find_duplicates();
        };
        // Counts the watch's calls; only the first one clicks, while the running tool is still
        // busy.
        int clicks = 0;
        BarWatch watch(launcher);
        watch.on_pass = [&] {
            if (clicks++ == 0)
                click(clicked);
        };
        click(running);

        // At least one pass must have come, or the click during the run never happened.
        QVERIFY(clicks > 0);
        // Only the running tool's dialog was opened: the click made during the run did nothing.
        QCOMPARE(session.captions, QStringList{captions[running]});
        // The running tool still ends with its own report.
        QCOMPARE(session.boxes.last().title, reports[running]);
        QVERIFY(all_bars_hidden(launcher));

        // The timer is stopped so the next click is not made again, and the folder is cleared so
        // that tool is cancelled at its dialog and changes nothing; its caption being recorded
        // shows the buttons work again.
        watch.timer.stop();
        session.folder.clear();
        click(clicked);
        QCOMPARE(session.captions, (QStringList{captions[running], captions[clicked]}));
    }

    // --- File-type registration ---------------------------------------------------

    void registration_here_only_explains() {
        // The home folder is listed before and after, to show that pressing the button writes
        // nothing there.
        const QString home = QDir::homePath();
        const QStringList home_before = file_tree::list(home);
        Session session;
        QPushButton* button = nullptr;
        // The button is found by its text; if several match, the last one found is used.
        for (QPushButton* candidate : session.launcher.findChildren<QPushButton*>())
            if (candidate->text() == "Set Velmo Viewer as Default")
                button = candidate;
        QVERIFY(button);
        button->click();

        // Here the button only shows how to set the default by hand in the macOS Finder, and
        // native_registry() gives nothing to write to.
        QCOMPARE(session.shown(), QStringList{"info macOS: Right-click a file \u2192 Get Info \u2192 Open with \u2192 "
                                              "select Velmo Viewer \u2192 Change All."});
        QVERIFY(!native_registry());
        QCOMPARE(file_tree::list(home), home_before);
    }

    void registered_suffixes_images_then_videos() {
        // 13 suffixes: the first 8 must be the images and the last 5 the videos, in any order
        // within each group.
        const QStringList suffixes = registered_suffixes();
        QCOMPARE(suffixes.size(), 13);
        QCOMPARE(sorted(suffixes.mid(0, 8)), IMAGE_SUFFIXES);
        QCOMPARE(sorted(suffixes.mid(8)), VIDEO_SUFFIXES);
    }

    void registration_writes_every_entry_in_order() {
        // The open command quotes the program path, which holds a blank, and the "%1" placeholder.
        const QString command = "\"C:\\Program Files\\Velmo\\velmo-viewer.exe\" \"%1\"";
        FakeRegistry registry;
        // A successful run returns an empty optional.
        QCOMPARE(register_file_types(registry, command), std::optional<QString>());

        // The suffixes in the order they were written: the images, then the videos
        // (each group in any order), each with its two entries.
        QCOMPARE(registry.writes.size(), 2 + 2 * 13);
        QStringList order;
        // From the third write on, every second write is a suffix's OpenWithProgids entry; the
        // text before its first backslash is the suffix, ".jpg" for ".jpg\OpenWithProgids [...]".
        for (qsizetype i = 2; i < registry.writes.size(); i += 2)
            order.append(registry.writes[i].section(u'\\', 0, 0));
        QCOMPARE(sorted(order.mid(0, 8)), IMAGE_SUFFIXES);
        QCOMPARE(sorted(order.mid(8)), VIDEO_SUFFIXES);

        // The expected list is built from the order actually written, so the test pins the form
        // and pairing of the entries while leaving the order within each group open.
        QStringList expected{"VelmoViewer [(default)] = \"Velmo Viewer\"",
                             "VelmoViewer\\shell\\open\\command [(default)] = \"" + command + "\""};
        for (const QString& suffix : order) {
            expected.append(suffix + "\\OpenWithProgids [VelmoViewer] = \"\"");
            expected.append(suffix + " [(default)] = \"VelmoViewer\"");
        }
        QCOMPARE(registry.writes, expected);

        // Pressing again writes the same entries anew.
        FakeRegistry again;
        QCOMPARE(register_file_types(again, command), std::optional<QString>());
        QCOMPARE(again.writes, expected);
    }

    // Writes 1 and 2 are the ProgID entries, 3 and 4 the first suffix, 11 the fifth suffix's
    // OpenWithProgids entry and 28 the last of all.
    void registration_stops_at_a_failure_data() {
        QTest::addColumn<int>("fail_at");
        QTest::newRow("the ProgID") << 1;
        QTest::newRow("the open command") << 2;
        QTest::newRow("the first suffix's OpenWithProgids") << 3;
        QTest::newRow("the first suffix's default") << 4;
        QTest::newRow("a later suffix") << 11;
        QTest::newRow("the last entry") << 28;
    }
    // A complete run gives the reference sequence; with a failure, the writes must be exactly that
    // sequence up to and including the failing write, and the registry's error must come back
    // unchanged.
    void registration_stops_at_a_failure() {
        QFETCH(int, fail_at);
        FakeRegistry complete;
        // Its result is not checked: the complete run only supplies the writes to compare against.
        register_file_types(complete, "cmd");
        FakeRegistry registry;
        registry.fail_at = fail_at;

        QCOMPARE(register_file_types(registry, "cmd"),
                 std::optional<QString>(QStringLiteral("Access is denied (write %1)").arg(fail_at)));
        QCOMPARE(registry.writes, complete.writes.mid(0, fail_at));
    }

    // The program path is quoted as it is, blanks, a trailing blank and per cent signs included,
    // and followed by a quoted "%1" placeholder.
    void open_command_quotes_every_part_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");
        QTest::newRow("blanks in a Windows path") << "C:\\Program Files\\Velmo\\velmo-viewer.exe"
                                                  << "\"C:\\Program Files\\Velmo\\velmo-viewer.exe\" \"%1\"";
        QTest::newRow("blanks in a path here") << "/opt/Velmo Viewer/bin/velmo-viewer"
                                               << "\"/opt/Velmo Viewer/bin/velmo-viewer\" \"%1\"";
        QTest::newRow("trailing blank kept") << "/opt/velmo /velmo-viewer "
                                             << "\"/opt/velmo /velmo-viewer \" \"%1\"";
        QTest::newRow("per cent signs in the path stay") << "/srv/100%2 %1 done/velmo"
                                                         << "\"/srv/100%2 %1 done/velmo\" \"%1\"";
    }
    void open_command_quotes_every_part() {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        // "%1" and "%2" in the path must stay as written, not be replaced by the placeholder.
        QCOMPARE(open_command(executable), command);
    }
};

// Builds the application object and runs every private slot as a test, feeding each test the rows
// of its _data slot.
QTEST_MAIN(TestLauncherTools)
#include "tst_launcher_tools.moc"
