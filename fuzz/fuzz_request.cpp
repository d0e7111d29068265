// The channel's requests: request_complete and decode_request on any bytes;
// what decodes encodes back to a request that decodes to the same paths.
// The input's bytes also serve, read as UTF-16, as paths to encode, and as
// the socket table the owner check reads.
#include "fuzz_support.h"

#include "skava/ipc.h"

#include <QStringList>

namespace {

bool ascii_only(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);

    const bool complete = skava::request_complete(bytes);
    const std::optional<QStringList> paths = skava::decode_request(bytes);
    if (paths) {
        FUZZ_CHECK(complete);
        const QByteArray again = skava::encode_request(*paths);
        FUZZ_CHECK(ascii_only(again));
        FUZZ_CHECK(skava::request_complete(again));
        FUZZ_CHECK(skava::decode_request(again) == paths);
    }

    // Paths of any UTF-16 text (split at NUL units), encoded and decoded again.
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QStringList made = text.split(QChar(0));
    bool valid = true;
    for (const QString& path : made)
        valid = valid && QStringView(path).isValidUtf16();
    const QByteArray encoded = skava::encode_request(made);
    FUZZ_CHECK(ascii_only(encoded));
    if (valid)
        FUZZ_CHECK(skava::decode_request(encoded) == std::optional<QStringList>(made));

    skava::tcp_socket_owner(bytes, 0x9C40, 0xCBD8);
    return 0;
}
