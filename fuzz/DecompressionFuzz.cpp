// The content reader against one-piece decompression with the same library: compressed files,
// whole and mutated, read in random pieces from a source that hands out random chunks, then
// seeks to random offsets. The first three bytes choose the sizes; the rest is the file.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "FuzzSupport.h"
#include "WholeContent.h"
#include "io/Decoders.h"
#include "io/Decompression.h"

namespace {

// Reads from offset, or from where the reader stands when none is given: a seek decodes forward,
// so it may meet the damage as a read does.
Decoded ReadUpTo(ContentReader& reader, std::size_t readSize, std::size_t limit,
                 std::optional<std::size_t> offset = std::nullopt) {
    Decoded decoded;
    std::string block(readSize, '\0');
    try {
        if (offset) {
            reader.Seek(*offset);
        }
        while (decoded.content.size() < limit) {
            const std::size_t got = reader.Read(block.data(), block.size());
            if (got == 0) {
                break;
            }
            decoded.content.append(block, 0, got);
        }
    } catch (const EInOutError& failure) {
        Require(IsCompressedFileFailure(failure.Code()), "a failure of the compressed file");
        decoded.failed = true;
    }
    decoded.content.resize(std::min(decoded.content.size(), limit));
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64 * (data[0] >= 128 ? 64 : 1);
    const std::size_t readSize = 1 + data[1] * 97U;
    const std::string_view stored(reinterpret_cast<const char*>(data + 3), size - 3);
    if (!ModelHolds(stored)) {
        return 0;
    }

    ChunkSource source(stored, chunk);
    ContentReader reader(source, 512, 4096);
    const Decoded read = ReadUpTo(reader, readSize, kCompared);
    const Decoded whole = Whole(reader.Kind(), stored);
    Require(reader.Kind() == DetectCompression(stored), "the compression detected");
    const std::size_t sure =
        read.content.size() -
        (read.failed ? std::min(read.content.size(), UnsureBeforeFailure(reader.Kind())) : 0);
    if (!whole.failed && !(read.failed && MayFailBeforeTheComparedEnd(reader.Kind(), whole))) {
        Require(!read.failed, "a failure where one piece reads cleanly");
        Require(read.content == whole.content, "the content of a sound file");
    } else {
        Require(read.failed, "a damaged file read without failure");
        const std::size_t common = std::min(sure, whole.content.size());
        Require(read.content.compare(0, common, whole.content, 0, common) == 0,
                "the bytes before the damage");
    }

    // Seeks land on the bytes read in order, through the gzip access points among others.
    std::uint32_t offsets = data[2] * 2654435761U;
    for (int i = 0; i < 4 && !read.content.empty(); ++i, offsets = offsets * 1103515245U + 12345U) {
        const std::size_t offset = offsets % read.content.size();
        const Decoded again = ReadUpTo(reader, readSize, 300, offset);
        const std::string expected =
            read.content.substr(0, sure).substr(std::min(offset, sure), 300);
        const std::size_t common = std::min(again.content.size(), expected.size());
        Require(again.content.compare(0, common, expected, 0, common) == 0 &&
                    (common == expected.size() || again.failed),
                "the bytes after a seek");
    }
    return 0;
}
