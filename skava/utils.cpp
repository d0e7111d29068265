/*
 * Sorts files into kinds by their last suffix, lists the media and archive files of a folder, and
 * orders names so that digit runs compare by value. Every is_ test goes through suffix_in and
 * path_suffix. get_media_files sorts with sort_naturally, which builds one key per file name with
 * natural_sort_key and orders the keys with compare_natural_keys. fit_size gives the largest size
 * with the content's aspect ratio that fits a container, and reveal_command gives the platform's
 * program and arguments to show a file.
 */
#include "skava/utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace skava {

const std::set<QString> IMAGE_EXTENSIONS = {".bmp", ".gif",  ".jpeg", ".jpg",
                                            ".png", ".tif",  ".tiff", ".webp"};
const std::set<QString> VIDEO_EXTENSIONS = {".avi", ".mkv", ".mov", ".mp4", ".webm"};
const std::set<QString> ARCHIVE_EXTENSIONS = {".zip"};
// Built from the two sets above, which must stay defined earlier in this file so they are
// initialised first.
const std::set<QString> ALL_MEDIA_EXTENSIONS = [] {
    std::set<QString> all = IMAGE_EXTENSIONS;
    all.insert(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end());
    return all;
}();

namespace {

// Accepts both separators; for example, C:\a/b.jpg gives b.jpg.
QStringView final_component(QStringView path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool suffix_in(QStringView path, const std::set<QString>& set) {
    const QString suffix = path_suffix(path);
    // The suffix is compared in lower case, so IMG.JPG counts as an image; the sets must hold
    // lower-case entries that include the dot.
    return !suffix.isEmpty() && set.count(suffix.toLower()) > 0;
}

// Decimal digits of any script count, not only ASCII ones.
bool is_decimal_digit(char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; }

}  // namespace

QString path_suffix(QStringView path) {
    const QStringView name = final_component(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot, a leading dot or a trailing dot gives no suffix: .hidden and photo. give nothing,
    // while archive.tar.gz gives .gz, with its dot and original case.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot).toString();
}

bool is_image(QStringView path) { return suffix_in(path, IMAGE_EXTENSIONS); }
bool is_video(QStringView path) { return suffix_in(path, VIDEO_EXTENSIONS); }
bool is_media(QStringView path) { return suffix_in(path, ALL_MEDIA_EXTENSIONS); }
bool is_archive(QStringView path) { return suffix_in(path, ARCHIVE_EXTENSIONS); }

QString join_path(const QString& folder, const QString& name) {
    // An empty or "." folder gives the bare name; for example, (".", "a.jpg") gives a.jpg.
    if (folder.isEmpty() || folder == QLatin1String("."))
        return name;
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + u'/' + name;
}

QString parent_folder(const QString& path) { return QFileInfo(path).path(); }

// Lists only the folder's direct files, not its subfolders, in natural order of file name.
QStringList get_media_files(const QString& folder_path) {
    const QFileInfo folder(folder_path);
    if (folder_path.isEmpty() || !folder.isDir())
        return {};
    // Without QDir::System, broken links and special files are left out;
    // links to regular files are followed.
    const QStringList names =
        QDir(folder_path).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    QStringList paths;
    for (const QString& name : names)
        if (is_media(name))
            paths.append(join_path(folder_path, name));
    sort_naturally(paths);
    return paths;
}

QStringList get_archive_files(const QString& folder_path, bool recursive) {
    if (folder_path.isEmpty() || !QFileInfo(folder_path).isDir())
        return {};
    QDirIterator it(folder_path, QDir::Files | QDir::Hidden,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList paths;
    while (it.hasNext()) {
        const QString path = it.next();
        // Matched on the file name alone; results keep the iteration order, unsorted.
        if (is_archive(it.fileName()))
            paths.append(path);
    }
    return paths;
}

// Splits text into alternating runs that always start with a text part. For example, IMG007b gives
// text img, number 7, text b, and 10 gives empty text, number 10, empty text. Numbers lose their
// leading zeros, so all zeros become empty, and text is lower-cased.
NaturalKey natural_sort_key(QStringView text) {
    const std::u32string chars = text.toString().toStdU32String();
    NaturalKey key;
    std::u32string piece;
    bool in_digits = false;

    auto flush = [&] {
        if (in_digits) {
            const size_t first = piece.find_first_not_of(U'0');
            key.push_back({true, first == std::u32string::npos ? std::u32string() : piece.substr(first)});
        } else {
            key.push_back({false, QString::fromStdU32String(piece).toLower().toStdU32String()});
        }
        piece.clear();
    };

    for (char32_t c : chars) {
        const bool digit = is_decimal_digit(c);
        if (digit != in_digits) {
            flush();
            in_digits = digit;
        }
        // Digits of every script become their ASCII value so runs compare by value.
        piece.push_back(digit ? char32_t(U'0' + QChar::digitValue(c)) : c);
    }
    flush();
    // A trailing number gets an empty text part so every key ends on text; a1 therefore sorts
    // before a1b, because empty text precedes b.
    if (in_digits)
        key.push_back({false, {}});
    return key;
}

int compare_natural_keys(const NaturalKey& a, const NaturalKey& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const std::u32string& x = a[i].text;
        const std::u32string& y = b[i].text;
        // Keys alternate kinds from the same start, so parts at the same index are of the same
        // kind. A shorter digit run is a smaller number, so 2 sorts before 10, and runs of equal
        // length compare digit by digit.
        if (a[i].is_number && x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    // When all common parts are equal, the shorter key sorts first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

void sort_naturally(QStringList& paths) {
    std::vector<std::pair<NaturalKey, QString>> keyed;
    keyed.reserve(paths.size());
    // Keys come from the file name only, so the folder part never affects the order.
    for (const QString& path : paths)
        keyed.emplace_back(natural_sort_key(final_component(path)), path);
    // The sort is stable, so names with equal keys, such as 007 and 7 or A and a, keep their input
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return compare_natural_keys(a.first, b.first) < 0;
    });
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = std::move(keyed[size_t(i)].second);
}

QSize fit_size(int content_width, int content_height, int container_width, int container_height) {
    // Zero or negative content sides give back the container size unchanged.
    if (content_width <= 0 || content_height <= 0)
        return {container_width, container_height};
    // The smaller ratio makes both sides fit: 4000x3000 in 1920x1080 takes min(0.48, 0.36) = 0.36
    // and gives 1440x1080. Results are truncated toward zero.
    const double scale = std::min(double(container_width) / content_width,
                                  double(container_height) / content_height);
    // Kept in int range: a negative container side can ask for more than an int holds.
    const auto truncated = [](double value) { return int(std::clamp(value, double(INT_MIN), double(INT_MAX))); };
    return {truncated(content_width * scale), truncated(content_height * scale)};
}

RevealCommand reveal_command(const QString& file_path) {
    const QFileInfo info(file_path);
#if defined(Q_OS_WIN)
    return {"explorer", {"/select,", QDir::toNativeSeparators(info.absoluteFilePath())}};
#elif defined(Q_OS_MACOS)
    return {"open", {"-R", info.absoluteFilePath()}};
#else
    // This branch opens the containing folder rather than selecting the file, as explorer /select,
    // and open -R do.
    return {"xdg-open", {info.absolutePath()}};
#endif
}

}  // namespace skava
