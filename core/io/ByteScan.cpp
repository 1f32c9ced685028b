// The block scans behind the fast moves of the input file and the record search.
#include "io/ByteScan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ByteScan {

namespace {

template <bool kIgnoreCase> bool MatchesAt(const char* at, std::string_view pattern) {
    if constexpr (kIgnoreCase) {
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            if (UpperAsciiByte(at[k]) != pattern[k]) {
                return false;
            }
        }
        return true;
    } else {
        return std::memcmp(at, pattern.data(), pattern.size()) == 0;
    }
}

constexpr unsigned char kCaseBit = 0x20;

// Setting the case bit folds a capital onto its small letter; only a byte whose folded form
// upper-cases back to it may be folded, or '@' would meet '`'.
template <bool kIgnoreCase> constexpr unsigned char FoldBit(char upperByte) {
    const char folded = static_cast<char>(upperByte | kCaseBit);
    return (kIgnoreCase && folded != upperByte && UpperAsciiByte(folded) == upperByte) ? kCaseBit
                                                                                       : 0x00;
}

// On every byte the filter accepts exactly what the full comparison accepts.
constexpr bool FoldAgreesWithUpperAscii() {
    for (int u = 0; u < 256; ++u) {
        const auto upper = static_cast<char>(u);
        if (UpperAsciiByte(upper) != upper) {
            continue;
        }
        const unsigned char fold = FoldBit<true>(upper);
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<char>(b);
            if ((UpperAsciiByte(byte) == upper) != ((byte | fold) == (upper | fold))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(FoldAgreesWithUpperAscii());

// Filters candidate starts on the pattern's first and last byte, sixteen at a time, and checks
// the whole pattern only where both agree.
template <bool kIgnoreCase>
std::size_t FindFiltered(std::string_view text, std::string_view pattern) {
    const std::size_t length = pattern.size();
    if (length == 0 || length > text.size()) {
        return npos;
    }
    const char* data = text.data();
    const std::size_t candidates = text.size() - length + 1;
    const unsigned char firstFold = FoldBit<kIgnoreCase>(pattern.front());
    const unsigned char lastFold = FoldBit<kIgnoreCase>(pattern.back());
    const char first = static_cast<char>(pattern.front() | firstFold);
    const char last = static_cast<char>(pattern.back() | lastFold);
    std::size_t start = 0;
#if defined(__SSE2__)
    const __m128i firstWanted = _mm_set1_epi8(first);
    const __m128i lastWanted = _mm_set1_epi8(last);
    const __m128i firstFolds = _mm_set1_epi8(static_cast<char>(firstFold));
    const __m128i lastFolds = _mm_set1_epi8(static_cast<char>(lastFold));
    for (; start + 16 <= candidates; start += 16) {
        const auto* heads = reinterpret_cast<const __m128i*>(data + start);
        const auto* tails = reinterpret_cast<const __m128i*>(data + start + length - 1);
        const __m128i headHits =
            _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(heads), firstFolds), firstWanted);
        const __m128i tailHits =
            _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(tails), lastFolds), lastWanted);
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(headHits, tailHits)));
        while (bits != 0) {
            const std::size_t at = start + static_cast<std::size_t>(__builtin_ctz(bits));
            if (MatchesAt<kIgnoreCase>(data + at, pattern)) {
                return at;
            }
            bits &= bits - 1;
        }
    }
#endif
    for (; start < candidates; ++start) {
        if ((data[start] | firstFold) == first && (data[start + length - 1] | lastFold) == last &&
            MatchesAt<kIgnoreCase>(data + start, pattern)) {
            return start;
        }
    }
    return npos;
}

#if defined(__SSE2__)
// Byte counters hold at most 255, so a run is counted in at most 252 vectors.
constexpr std::size_t kCountRun = std::size_t{63} * 64;

__m128i HitsAt(const char* at, __m128i wanted) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), wanted);
}

// A follow counts only where the byte before it is no lead; that byte may lie before at.
__m128i PairHitsAt(const char* at, __m128i leads, __m128i follows) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    return _mm_or_si128(
        _mm_cmpeq_epi8(bytes, leads),
        _mm_andnot_si128(_mm_cmpeq_epi8(before, leads), _mm_cmpeq_epi8(bytes, follows)));
}

// Hits in a run of length bytes, a multiple of 16 up to kCountRun, where hitsAt marks each hit
// as -1 in its byte, so subtracting hits counts them.
template <typename HitsAt>
std::size_t CountInRun(const char* run, std::size_t length, HitsAt hitsAt) {
    __m128i counters = _mm_setzero_si128();
    std::size_t k = 0;
    for (; k + 64 <= length; k += 64) {
        const __m128i pair1 = _mm_add_epi8(hitsAt(run + k), hitsAt(run + k + 16));
        const __m128i pair2 = _mm_add_epi8(hitsAt(run + k + 32), hitsAt(run + k + 48));
        counters = _mm_sub_epi8(counters, _mm_add_epi8(pair1, pair2));
    }
    for (; k < length; k += 16) {
        counters = _mm_sub_epi8(counters, hitsAt(run + k));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}
#endif

} // namespace

// A rare first byte, like the separator's '$' in SD files, is found fastest by memchr; a text
// dense with false starts is handed to the filter, so the scan stays linear.
std::size_t Find(std::string_view text, std::string_view pattern) {
    if (pattern.empty() || pattern.size() > text.size()) {
        return npos;
    }
    constexpr std::size_t kFalseStartsAllowed = 16;
    constexpr std::size_t kBytesPerFalseStart = 64;
    const std::size_t candidates = text.size() - pattern.size() + 1;
    std::size_t from = 0;
    std::size_t falseStarts = 0;
    while (from < candidates) {
        const void* start = std::memchr(text.data() + from, pattern.front(), candidates - from);
        if (start == nullptr) {
            return npos;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(start) - text.data());
        if (MatchesAt<false>(text.data() + at, pattern)) {
            return at;
        }
        from = at + 1;
        if (++falseStarts > kFalseStartsAllowed + from / kBytesPerFalseStart) {
            const std::size_t rest = FindFiltered<false>(text.substr(from), pattern);
            return rest == npos ? npos : from + rest;
        }
    }
    return npos;
}

std::size_t FindUpperAscii(std::string_view text, std::string_view upperPattern) {
    return FindFiltered<true>(text, upperPattern);
}

std::size_t FindLast(std::string_view text, std::string_view pattern) {
    const std::size_t length = pattern.size();
    if (length == 0 || length > text.size()) {
        return npos;
    }
    // Every occurrence ends at a copy of the pattern's last byte.
    std::size_t searchEnd = text.size();
    while (searchEnd >= length) {
        const void* lastByte =
            ::memrchr(text.data() + length - 1, pattern.back(), searchEnd - (length - 1));
        if (lastByte == nullptr) {
            return npos;
        }
        const std::size_t start =
            static_cast<std::size_t>(static_cast<const char*>(lastByte) - text.data()) + 1 - length;
        if (MatchesAt<false>(text.data() + start, pattern)) {
            return start;
        }
        searchEnd = start + length - 1;
    }
    return npos;
}

NthByte FindNthByte(std::string_view text, char byte, std::size_t n) {
    const char* data = text.data();
    std::size_t seen = 0;
    std::size_t from = 0;
#if defined(__SSE2__)
    // Count whole runs in bulk; only the run that holds the n-th occurrence is walked.
    const __m128i wanted = _mm_set1_epi8(byte);
    while (text.size() - from >= 16) {
        const std::size_t run = std::min(kCountRun, (text.size() - from) & ~std::size_t{15});
        const std::size_t inRun =
            CountInRun(data + from, run, [wanted](const char* at) { return HitsAt(at, wanted); });
        if (seen + inRun >= n) {
            break;
        }
        seen += inRun;
        from += run;
    }
#endif
    while (seen < n) {
        const void* hit = std::memchr(data + from, byte, text.size() - from);
        if (hit == nullptr) {
            return {npos, seen};
        }
        ++seen;
        from = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    }
    return {from - 1, seen};
}

std::size_t FindEitherByte(std::string_view text, char a, char b) {
    const char* data = text.data();
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i wantedA = _mm_set1_epi8(a);
    const __m128i wantedB = _mm_set1_epi8(b);
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, wantedA), _mm_cmpeq_epi8(bytes, wantedB))));
        if (bits != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(bits));
        }
    }
#endif
    for (; at < text.size(); ++at) {
        if (data[at] == a || data[at] == b) {
            return at;
        }
    }
    return npos;
}

NthByte FindNthOfPair(std::string_view text, char lead, char follow, std::size_t n) {
    const char* data = text.data();
    const auto counts = [&](std::size_t at) {
        return data[at] == lead || (data[at] == follow && (at == 0 || data[at - 1] != lead));
    };
    std::size_t seen = 0;
    std::size_t from = 0;
#if defined(__SSE2__)
    // The vectors read the byte before their run, so the first byte is counted on its own.
    if (!text.empty()) {
        if (counts(0) && ++seen >= n) {
            return {0, seen};
        }
        from = 1;
    }
    const __m128i leads = _mm_set1_epi8(lead);
    const __m128i follows = _mm_set1_epi8(follow);
    while (text.size() - from >= 16) {
        const std::size_t run = std::min(kCountRun, (text.size() - from) & ~std::size_t{15});
        const std::size_t inRun = CountInRun(data + from, run, [leads, follows](const char* at) {
            return PairHitsAt(at, leads, follows);
        });
        if (seen + inRun >= n) {
            break;
        }
        seen += inRun;
        from += run;
    }
#endif
    for (; from < text.size(); ++from) {
        if (counts(from) && ++seen >= n) {
            return {from, seen};
        }
    }
    return {npos, seen};
}

} // namespace ByteScan
