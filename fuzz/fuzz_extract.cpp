// A whole archive extracted into a temporary folder. Before each run the
// extraction folder holds two links that lead outside (to a folder and to a
// file); afterwards everything outside the extraction folder must be as it
// was, and the extraction folder must hold no link but those two.
//
//   <scratch>/outside/secret.txt     must never change
//   <scratch>/work/pack.zip          the input
//   <scratch>/work/pack/             the extraction folder
//   <scratch>/work/pack/to_folder -> <scratch>/outside
//   <scratch>/work/pack/to_file   -> <scratch>/outside/secret.txt
#include "fuzz_support.h"

#include "skava/unzipper.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const QByteArray SECRET = "keep me";

fs::path root() { return fs::path(QFile::encodeName(fuzz::scratch()).toStdString()); }

// Every entry below a folder, links not followed: its kind and, for files
// and links, its content or target.
std::map<std::string, std::string> snapshot(const fs::path& folder, const fs::path& skip) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        FUZZ_CHECK(!error);
        const fs::path& path = it->path();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = fs::symlink_status(path);
        std::string what;
        if (fs::is_symlink(status)) {
            what = "link " + fs::read_symlink(path).string();
        } else if (fs::is_directory(status)) {
            what = "folder";
        } else {
            QFile file(QFile::decodeName(QByteArray::fromStdString(path.string())));
            what = "file " + (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("?"));
        }
        entries[path.string()] = what;
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    fs::create_directories(root() / "outside");
    fs::create_directories(root() / "work");
    fuzz::write_file(fuzz::scratch() + QStringLiteral("/outside/secret.txt"), SECRET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path target = root() / "work" / "pack";
    const fs::path archive = root() / "work" / "pack.zip";
    std::error_code error;
    fs::remove_all(target, error);
    fs::create_directories(target);
    fs::create_directory_symlink(root() / "outside", target / "to_folder");
    fs::create_symlink(root() / "outside" / "secret.txt", target / "to_file");
    fuzz::write_file(QFile::decodeName(QByteArray::fromStdString(archive.string())), fuzz::bytes_of(data, size));
    const auto before = snapshot(root(), target);

    skava::extract_archive(QFile::decodeName(QByteArray::fromStdString(archive.string())),
                           QFile::decodeName(QByteArray::fromStdString(target.string())));

    FUZZ_CHECK(snapshot(root(), target) == before);
    for (const auto& [path, what] : snapshot(target, {})) {
        if (what.rfind("link ", 0) != 0)
            continue;
        const bool premade = (path == (target / "to_folder").string() && what == "link " + (root() / "outside").string()) ||
                             (path == (target / "to_file").string() &&
                              what == "link " + (root() / "outside" / "secret.txt").string());
        FUZZ_CHECK(premade);
    }
    return 0;
}
