#include "skava/config.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <climits>

namespace skava {

const Json& DEFAULTS() {
    static const Json defaults = {
        {"recent_folders", Json::array()},
        {"max_recent", 10},
        {"slideshow_interval", 5},
        {"slideshow_order", "sequential"},
        {"boss_key", "Ctrl+`"},
        {"window_positions", Json::object()},
        {"volume", 100},
        {"grid_max_columns", 4},
    };
    return defaults;
}

QString settings_folder_for_home(const QString& home) {
#if defined(Q_OS_MACOS)
    return QDir(home).filePath("Library/Application Support/SkavaViewer");
#elif defined(Q_OS_WIN)
    return QDir(home).filePath("AppData/Local/SkavaViewer");
#else
    return QDir(home).filePath(".config/skava-viewer");
#endif
}

Config::Config(const QString& config_dir)
    : CONFIG_DIR(config_dir), CONFIG_FILE(QDir(config_dir).filePath("settings.json")),
      _data(DEFAULTS()) {
    // A folder that cannot be created leaves the defaults in memory; saves then fail quietly.
    QDir().mkpath(CONFIG_DIR);
    load();
}

std::optional<Json> parse_settings(const QByteArray& bytes) {
    bool too_deep = false;
    // `depth` counts the arrays and objects around the one that starts.
    const Json::parser_callback_t watch_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        too_deep = too_deep || (opens && depth >= MAX_SETTINGS_DEPTH);
        return true;
    };
    const Json parsed = Json::parse(bytes.begin(), bytes.end(), watch_depth, /*allow_exceptions=*/false);
    if (too_deep || !parsed.is_object())
        return std::nullopt;
    Json merged = DEFAULTS();
    for (const auto& [key, value] : parsed.items())
        merged[key] = value;
    return merged;
}

void Config::load() {
    QFile file(CONFIG_FILE);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Unreadable, not JSON (or not UTF-8), not an object or nested absurdly deep: defaults stand.
    if (std::optional<Json> merged = parse_settings(file.readAll()))
        _data = std::move(*merged);
}

Json Config::get(const std::string& key, const Json& fallback) const {
    const auto it = _data.find(key);
    return it == _data.end() ? fallback : *it;
}

int Config::get_int(const std::string& key, int fallback) const {
    const Json value = get(key);
    // Non-negative numbers are stored unsigned: check them as such, so that
    // values of 2^63 and above do not wrap to negative ints.
    if (value.is_number_unsigned())
        return value.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX) ? value.get<int>() : fallback;
    if (value.is_number_integer() && value.get<long long>() >= INT_MIN && value.get<long long>() <= INT_MAX)
        return value.get<int>();
    return fallback;
}

QString Config::get_string(const std::string& key, const QString& fallback) const {
    const Json value = get(key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

void Config::set(const std::string& key, Json value) {
    _data[key] = std::move(value);
    save();
}

std::string serialize_settings(const Json& data) {
    // Indent 2, ": " after keys, every non-ASCII character as a lower-case \u escape.
    return data.dump(2, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

bool Config::save() const {
    // Written through a temporary file and renamed, so a crash mid-save never
    // leaves a half-written settings file behind.
    QSaveFile file(CONFIG_FILE);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = serialize_settings(_data);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void Config::add_recent_folder(const QString& folder_path) {
    const std::string text = folder_path.toStdString();
    Json recent = get("recent_folders", Json::array());
    if (!recent.is_array())
        recent = Json::array();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (*it == text) {
            recent.erase(it);
            break;
        }
    }
    recent.insert(recent.begin(), text);
    const int max_recent = std::max(0, get_int("max_recent", 10));
    while (recent.size() > size_t(max_recent))
        recent.erase(recent.end() - 1);
    _data["recent_folders"] = recent;
    save();
}

Config& config() {
    static Config instance(settings_folder_for_home(QDir::homePath()));
    return instance;
}

}  // namespace skava
