#pragma once
// Making the program the handler of its media suffixes for the current user.
// The registry writes go through RegistryWriter, so the sequence can be
// checked anywhere; only Windows has a real registry behind it.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace skava {

// The ProgID the suffixes point to.
inline constexpr const char* PROG_ID = "VelmoViewer";

class RegistryWriter {
public:
    virtual ~RegistryWriter() = default;
    // Creates or opens a key below HKEY_CURRENT_USER\Software\Classes and sets
    // one string value of it (an empty name sets the key's default value).
    // Returns the error's text when that fails.
    virtual std::optional<QString> set_value(const QString& key, const QString& name, const QString& data) = 0;
};

// The per-user registry of Windows; null on other systems.
std::unique_ptr<RegistryWriter> native_registry();

// The suffixes registered: the images, then the videos.
QStringList registered_suffixes();

// The command the shell runs to open a file: every part quoted.
QString open_command(const QString& executable);

// Writes every entry in order; stops at the first failure and returns its text.
std::optional<QString> register_file_types(RegistryWriter& registry, const QString& command);

}  // namespace skava
