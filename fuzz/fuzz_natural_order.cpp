// Natural order: keys of any texts (the first byte picks UTF-8 or raw UTF-16
// for the rest, split into texts at a 0xff byte) are well formed, and their
// comparison is a consistent order (reflexive, antisymmetric, transitive), so
// sorting by it is sound; sort_naturally then leaves the list in that order.
#include "fuzz_support.h"

#include "skava/utils.h"

#include <QStringList>

#include <vector>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

void check_key(const skava::NaturalKey& key) {
    FUZZ_CHECK(!key.empty());
    FUZZ_CHECK(!key.front().is_number && !key.back().is_number);
    for (size_t i = 0; i < key.size(); ++i) {
        FUZZ_CHECK(key[i].is_number == (i % 2 == 1));
        if (!key[i].is_number)
            continue;
        FUZZ_CHECK(key[i].text.empty() || key[i].text.front() != U'0');
        for (char32_t c : key[i].text)
            FUZZ_CHECK(c >= U'0' && c <= U'9');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::start_qt((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool utf16 = data[0] & 1;
    QStringList texts;
    for (const QByteArray& piece : fuzz::bytes_of(data + 1, size - 1).split('\xff')) {
        if (utf16)
            texts.append(QString(reinterpret_cast<const QChar*>(piece.constData()), piece.size() / 2));
        else
            texts.append(QString::fromUtf8(piece));
    }

    std::vector<skava::NaturalKey> keys;
    for (const QString& text : texts) {
        keys.push_back(skava::natural_sort_key(text));
        check_key(keys.back());
    }
    const size_t n = std::min<size_t>(keys.size(), 8);
    for (size_t a = 0; a < n; ++a) {
        FUZZ_CHECK(skava::compare_natural_keys(keys[a], keys[a]) == 0);
        for (size_t b = 0; b < n; ++b) {
            const int ab = skava::compare_natural_keys(keys[a], keys[b]);
            FUZZ_CHECK(sign(ab) == -sign(skava::compare_natural_keys(keys[b], keys[a])));
            for (size_t c = 0; c < n; ++c) {
                if (ab <= 0 && skava::compare_natural_keys(keys[b], keys[c]) <= 0)
                    FUZZ_CHECK(skava::compare_natural_keys(keys[a], keys[c]) <= 0);
            }
        }
    }

    QStringList sorted = texts;
    for (QString& text : sorted)
        text.replace(u'/', u'_').replace(u'\\', u'_');  // it orders by the final path component
    skava::sort_naturally(sorted);
    FUZZ_CHECK(sorted.size() == texts.size());
    for (qsizetype i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(skava::compare_natural_keys(skava::natural_sort_key(sorted[i - 1]),
                                               skava::natural_sort_key(sorted[i])) <= 0);
    return 0;
}
