// fit_size on any four integers: it never overflows, and for a picture of
// positive size in a container of non-negative size the result lies inside
// the container and touches it on one side (up to the truncated fraction).
#include "fuzz_support.h"

#include "skava/utils.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t v[4] = {};
    std::memcpy(v, data, std::min(size, sizeof v));
    const auto [cw, ch, w, h] = v;

    const QSize fitted = skava::fit_size(cw, ch, w, h);
    if (cw <= 0 || ch <= 0) {
        FUZZ_CHECK(fitted == QSize(w, h));
        return 0;
    }
    if (w < 0 || h < 0)
        return 0;
    FUZZ_CHECK(fitted.width() >= 0 && fitted.width() <= w);
    FUZZ_CHECK(fitted.height() >= 0 && fitted.height() <= h);
    FUZZ_CHECK(fitted.width() >= w - 1 || fitted.height() >= h - 1);
    return 0;
}
