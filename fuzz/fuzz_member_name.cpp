// The rule that maps a ZIP member's stored name to its place below the
// extraction folder: whatever the name, every component it yields is a plain
// name (not empty, ".", "..", and holding no separator), so no member can
// leave the folder.
#include "fuzz_support.h"

#include "skava/unzipper.h"

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw = fuzz::bytes_of(data, size);
    const skava::MemberPath path = skava::clean_member_name(raw);

    qsizetype total = 0;
    for (const QByteArray& component : path.components) {
        FUZZ_CHECK(!component.isEmpty());
        FUZZ_CHECK(component != "." && component != "..");
        FUZZ_CHECK(!component.contains('/') && !component.contains('\\'));
        total += component.size();
    }
    FUZZ_CHECK(total <= raw.size());
    FUZZ_CHECK(path.is_folder == (raw.endsWith('/') || raw.endsWith('\\')));
    return 0;
}
