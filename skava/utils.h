#pragma once
// Media kinds, folder listings, natural order and the fit rule.
// Pure functions: classification looks at the name only and never touches
// the file system; the listings read one folder.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <set>
#include <vector>

namespace skava {

extern const std::set<QString> IMAGE_EXTENSIONS;
extern const std::set<QString> VIDEO_EXTENSIONS;
extern const std::set<QString> ARCHIVE_EXTENSIONS;
extern const std::set<QString> ALL_MEDIA_EXTENSIONS;

// The suffix of the final path component, dot included ("photo.JPG" -> ".JPG");
// empty when the last dot is the component's first or last character.
QString path_suffix(QStringView path);

bool is_image(QStringView path);
bool is_video(QStringView path);
bool is_media(QStringView path);
bool is_archive(QStringView path);

// Joins a folder and an entry name the way the listings build their paths:
// "." as folder yields the bare name.
QString join_path(const QString& folder, const QString& name);

// The folder part of a path ("." for a bare file name).
QString parent_folder(const QString& path);

// Media files directly inside a folder, in natural order of their names.
QStringList get_media_files(const QString& folder_path);

// Archives inside a folder (and below it when recursive), in listing order.
QStringList get_archive_files(const QString& folder_path, bool recursive = false);

// One piece of a natural-order key: a text piece (lower-cased) or a digit run
// (its value as decimal digits without leading zeros, so any length compares).
struct NaturalKeyPiece {
    bool is_number = false;
    std::u32string text;

    friend bool operator==(const NaturalKeyPiece&, const NaturalKeyPiece&) = default;
};

// Alternating pieces, always starting and ending with a (possibly empty) text piece.
using NaturalKey = std::vector<NaturalKeyPiece>;

NaturalKey natural_sort_key(QStringView text);

// Negative, zero or positive as a orders before, equal to or after b.
int compare_natural_keys(const NaturalKey& a, const NaturalKey& b);

// Stable natural-order sort of paths by their final component.
void sort_naturally(QStringList& paths);

// Integer division rounding toward negative infinity (halving for centring).
constexpr int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Largest size with the content's aspect inside the container, each side truncated.
QSize fit_size(int content_width, int content_height, int container_width, int container_height);

// --- Flattening a folder tree into its root ----------------------------------

struct FlattenResult {
    int moved = 0;         // media files moved into the root with their times restored
    int skipped = 0;       // always 0
    int failed = 0;        // media files whose move step failed
    int removed_dirs = 0;  // folders removed because they were empty
};

// Called after every media file with (file name, number done, total).
using FlattenProgress = std::function<void(const QString& name, int current, int total)>;

// Moves every media file found in the subfolders of the root into the root
// (names prefixed with their folders when asked, numbered on collisions, times
// kept), then removes the empty folders beneath it when asked. Linked folders
// are neither entered nor removed.
FlattenResult flatten_folder(const QString& folder_path, bool delete_empty = true, bool prefix_folder = false,
                             const FlattenProgress& progress_callback = {});

// The number of files beneath a folder, not directly in it, with one of the
// thirteen media suffixes.
int count_media_in_subfolders(const QString& folder_path);

// The detached command that shows a file in the desktop's file manager: an
// argument list of absolute paths, never a shell string.
struct RevealCommand {
    QString program;
    QStringList arguments;
};
RevealCommand reveal_command(const QString& file_path);

}  // namespace skava
