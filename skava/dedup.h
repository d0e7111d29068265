#pragma once
// Finding media files whose content repeats another's: a quick fingerprint of
// size, head and tail to suspect pairs, then a full comparison to confirm
// them. Of every group of identical files the first in case-insensitive path
// order is kept.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace skava {

// MD5 (32 lower-case hex digits) of the size's decimal text, the first 64 KiB
// and, for files above 128 KiB, the last 64 KiB (else every byte after the
// first 64 KiB). Nothing when the file cannot be read.
std::optional<QByteArray> quick_fingerprint(const QString& path);

// MD5 of the whole file, read in blocks of 1 MiB; nothing when it cannot be read.
std::optional<QByteArray> full_digest(const QString& path);

// The media files to compare: directly in the folder, or anywhere beneath it
// (linked folders not entered) when recursive; sorted by lower-cased path.
QStringList duplicate_candidates(const QString& folder_path, bool recursive);

struct DuplicateScan {
    QStringList candidates;
    QList<QPair<QString, QString>> suspected;  // (later file, first file), in the order found
    QStringList confirmed;                     // later files whose content equals the first's
};

// Progress of the two passes: (number from 1, count).
using ScanProgress = std::function<void(int current, int count)>;

// Runs the quick pass over the candidates and verifies every suspected pair
// byte for byte. A file reached twice (the same device and inode) is never
// a duplicate of itself.
DuplicateScan scan_duplicates(const QStringList& candidates, const ScanProgress& on_hashing = {},
                              const ScanProgress& on_verifying = {});

}  // namespace skava
