#pragma once
// The settings store: a few user preferences kept in one JSON file in a
// per-user folder. Reading and writing never bother the user; the store falls
// back to its defaults and goes on.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace skava {

using Json = nlohmann::ordered_json;

// The defaults, in the order in which keys are written.
const Json& DEFAULTS();

// The most arrays and objects a settings file may hold one inside another;
// deeper files count as broken (copying or writing such a value would exhaust
// the stack).
inline constexpr int MAX_SETTINGS_DEPTH = 100;

// The table a settings file's bytes give: the defaults with every key of the
// file's top-level object over them; nothing when the bytes are not UTF-8 JSON
// holding an object, or nest deeper than MAX_SETTINGS_DEPTH.
std::optional<Json> parse_settings(const QByteArray& bytes);

// The settings folder of the running system, below the given home folder.
QString settings_folder_for_home(const QString& home);

class Config {
public:
    // Opens the store in the given folder (created when missing); the file is
    // "settings.json" inside it.
    explicit Config(const QString& config_dir);

    const QString CONFIG_DIR;
    const QString CONFIG_FILE;

    // The stored value, or `fallback` when the key is missing.
    Json get(const std::string& key, const Json& fallback = nullptr) const;
    // Typed readers: the fallback also stands in for a value of another type.
    int get_int(const std::string& key, int fallback) const;
    QString get_string(const std::string& key, const QString& fallback) const;

    void set(const std::string& key, Json value);
    bool save() const;
    void add_recent_folder(const QString& folder_path);

    const Json& data() const { return _data; }

private:
    void load();

    Json _data;
};

// The program's one store, in the user's settings folder; created and read at
// the first call.
Config& config();

// The exact text a save writes for a table.
std::string serialize_settings(const Json& data);

}  // namespace skava
