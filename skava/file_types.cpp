/*
 * Registers the program as the current user's opener of its image and video suffixes.
 * register_file_types writes through any RegistryWriter: the ProgID's name, its open command, then
 * for each suffix an OpenWithProgids entry and a default value pointing at the ProgID.
 * native_registry gives the QSettings-backed Windows writer, or null elsewhere.
 */
#include "skava/file_types.h"

#include "skava/utils.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace skava {

namespace {

#ifdef Q_OS_WIN
class WindowsRegistry : public RegistryWriter {
public:
    std::optional<QString> set_value(const QString& key, const QString& name, const QString& data) override {
        QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + key, QSettings::NativeFormat);
        // In the native Windows format, QSettings takes the name "Default" as the key's default
        // value.
        settings.setValue(name.isEmpty() ? QStringLiteral("Default") : name, data);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QStringLiteral("Could not write HKEY_CURRENT_USER\\Software\\Classes\\%1").arg(key);
        return std::nullopt;
    }
};
#endif

}  // namespace

std::unique_ptr<RegistryWriter> native_registry() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsRegistry>();
#else
    return nullptr;
#endif
}

QStringList registered_suffixes() {
    QStringList suffixes;
    for (const QString& suffix : IMAGE_EXTENSIONS)
        suffixes.append(suffix);
    for (const QString& suffix : VIDEO_EXTENSIONS)
        suffixes.append(suffix);
    return suffixes;
}

QString open_command(const QString& executable) {
    // The two-argument arg fills both placeholders in one pass, so the inserted "%1" stays literal
    // for the shell: C:/app/v.exe gives "C:\app\v.exe" "%1".
    return QStringLiteral("\"%1\" \"%2\"").arg(QDir::toNativeSeparators(executable), QStringLiteral("%1"));
}

std::optional<QString> register_file_types(RegistryWriter& registry, const QString& command) {
    const QString prog_id = QString::fromLatin1(PROG_ID);
    if (auto error = registry.set_value(prog_id, QString(), "Velmo Viewer"))
        return error;
    if (auto error = registry.set_value(prog_id + "\\shell\\open\\command", QString(), command))
        return error;
    for (const QString& suffix : registered_suffixes()) {
        if (auto error = registry.set_value(suffix + "\\OpenWithProgids", prog_id, QString()))
            return error;
        if (auto error = registry.set_value(suffix, QString(), prog_id))
            return error;
    }
    return std::nullopt;
}

}  // namespace skava
