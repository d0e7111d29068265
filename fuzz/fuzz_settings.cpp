// The settings file: parse_settings on any bytes, the text a save writes for
// what it gave, and the store itself reading the bytes as its file, its typed
// readers, a recent folder added and saved, and the saved file read again.
#include "fuzz_support.h"

#include "skava/config.h"

using skava::Json;

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);

    const std::optional<Json> merged = skava::parse_settings(bytes);
    if (merged) {
        FUZZ_CHECK(merged->is_object());
        for (const auto& [key, value] : skava::DEFAULTS().items())
            FUZZ_CHECK(merged->contains(key));
        // What a save writes reads back as the same table.
        const std::string text = skava::serialize_settings(*merged);
        const std::optional<Json> again = skava::parse_settings(QByteArray::fromStdString(text));
        FUZZ_CHECK(again && *again == *merged);
    }

    const QString folder = fuzz::scratch() + QStringLiteral("/settings");
    FUZZ_CHECK(QDir().mkpath(folder));
    fuzz::write_file(folder + QStringLiteral("/settings.json"), bytes);
    skava::Config store(folder);
    FUZZ_CHECK(store.data() == (merged ? *merged : skava::DEFAULTS()));
    for (const auto& [key, value] : store.data().items()) {
        store.get_int(key, 7);
        store.get_string(key, QStringLiteral("fallback"));
    }
    store.add_recent_folder(QStringLiteral("/pictures/fuzz"));
    const skava::Config reread(folder);
    FUZZ_CHECK(reread.data() == store.data());
    return 0;
}
