// The content reader against the libraries that wrote its fixtures: every compression at every
// read size, several members as one content, seeks, damage, cancels and a bomb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../FaultSupport.h"
#include "Compressors.h"
#include "Errors.h"
#include "io/Bzip2Blocks.h"
#include "io/Decompression.h"

using namespace std::string_literals;

namespace {

// A stored file in memory, handed out at most chunk bytes a read; it throws a cancel at each read
// whose number cancelEvery divides.
class MemorySource : public CompressedSource {
public:
    explicit MemorySource(std::string bytes, std::size_t chunk = SIZE_MAX,
                          std::size_t cancelEvery = 0)
        : bytes_(std::move(bytes)), chunk_(chunk), cancelEvery_(cancelEvery) {}

    std::size_t Read(char* into, std::size_t size) override {
        ++reads_;
        if (cancelEvery_ != 0 && reads_ % cancelEvery_ == 0) {
            throw ECancelled();
        }
        const std::size_t n =
            std::min({size, chunk_, bytes_.size() - std::min(at_, bytes_.size())});
        bytes_.copy(into, n, at_);
        at_ += n;
        return n;
    }
    void Seek(std::uint64_t offset) override { at_ = offset; }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t cancelEvery_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

// SD-like text with distinct numbers, and a run of random bytes that deflate stores as it is.
std::string SampleContent(std::size_t size) {
    std::mt19937 random(20);
    std::string content;
    for (int record = 1; content.size() < size; ++record) {
        content += "Molecule " + std::to_string(record) + "\r\n  -OEChem-\r\n\r\n";
        for (int atom = 0; atom < 12; ++atom) {
            content += "    " + std::to_string(random() % 100000) + " C   0  0\r\n";
        }
        content += "> <dtag_nr>\r\n" + std::to_string(random()) + "\r\n\r\n$$$$\r\n";
        if (record == 40) {
            for (int i = 0; i < 20000; ++i) {
                content += static_cast<char>(random());
            }
        }
    }
    content.resize(size);
    return content;
}

struct Outcome {
    std::string content;
    int failure = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.content.size() << " bytes, failure " << outcome.failure;
}

// Equal bytes, or where they first differ: content is too long to print.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (differ.first == got.end() && differ.second == want.end()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << got.size() << " bytes where " << want.size() << " were due, first differing at "
           << (differ.first - got.begin());
}

// Reads to the end, going on after each cancel.
Outcome ReadToEnd(ContentReader& reader, std::size_t readSize = 65536) {
    Outcome outcome;
    std::string block(readSize, '\0');
    for (;;) {
        try {
            const std::size_t got = reader.Read(block.data(), block.size());
            if (got == 0) {
                return outcome;
            }
            outcome.content.append(block, 0, got);
        } catch (const ECancelled&) {
        } catch (const EInOutError& failure) {
            outcome.failure = failure.Code();
            return outcome;
        }
    }
}

std::string ReadAt(ContentReader& reader, std::uint64_t offset, std::size_t size) {
    reader.Seek(offset);
    std::string bytes;
    std::string block(size, '\0');
    while (bytes.size() < size) {
        const std::size_t got = reader.Read(block.data(), size - bytes.size());
        if (got == 0) {
            break;
        }
        bytes.append(block, 0, got);
    }
    return bytes;
}

} // namespace

TEST(Decompression, TheFirstBytesTellTheCompression) {
    struct Case {
        std::string bytes;
        Compression kind;
    };
    const Case cases[] = {
        {"\x1f\x8b\x08\x00"s, Compression::Gzip},
        {"\x28\xb5\x2f\xfd\x00"s, Compression::Zstd},
        {"BZh91AY&SY"s, Compression::Bzip2},
        {"\xfd\x37\x7a\x58\x5a\x00\x00"s, Compression::Xz},
        {"BZh is no bzip2 without its block size"s, Compression::None},
        {"\x50\x2a\x4d\x18"s, Compression::Zstd},
        {"\x5f\x2a\x4d\x18\x00"s, Compression::Zstd},
        {"\x60\x2a\x4d\x18\x00"s, Compression::None},
        {"\x4f\x2a\x4d\x18\x00"s, Compression::None},
        {"\x50\x2a\x4d"s, Compression::None},
        {"\xfd\x37\x7a\x58\x5a"s, Compression::None},
        {"\x1f"s, Compression::None},
        {"", Compression::None},
        {"Molecule\r\n", Compression::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectCompression(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Decompression, EveryCompressionReadsAsItsContentAtEveryReadSize) {
    const std::string content = SampleContent(150'000);
    struct Sizes {
        std::size_t sourceChunk;
        std::size_t readSize;
    };
    const Sizes sizes[] = {{1, 65536}, {7, 1}, {4096, 4095}, {SIZE_MAX, 256 * 1024}};
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    formats.push_back({"plain", Compression::None, Stored});
    for (const Format& format : formats) {
        const std::string stored = format.compress(content);
        for (const Sizes& size : sizes) {
            SCOPED_TRACE(format.name + " read "s + std::to_string(size.sourceChunk) + " and " +
                         std::to_string(size.readSize));
            MemorySource source(stored, size.sourceChunk);
            ContentReader reader(source, 4096);
            const Outcome outcome = ReadToEnd(reader, size.readSize);
            EXPECT_EQ(outcome.failure, 0);
            EXPECT_TRUE(SameBytes(outcome.content, content));
            EXPECT_EQ(reader.Kind(), format.kind);
            EXPECT_EQ(reader.ContentOffset(), content.size());
            EXPECT_EQ(reader.CompressedOffset(), stored.size());
        }
    }
}

TEST(Decompression, MembersFramesAndStreamsOneAfterTheOtherAreOneContent) {
    const std::string content = SampleContent(100'000);
    const std::vector<std::string> parts = {content.substr(0, 30'000), "",
                                            content.substr(30'000, 1), content.substr(30'001)};
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        std::string stored;
        for (const std::string& part : parts) {
            stored += format.compress(part);
        }
        MemorySource source(stored, 1000);
        ContentReader reader(source, 4096);
        EXPECT_EQ(ReadToEnd(reader), (Outcome{content, 0}));
    }
    // Many small members, as block-wise gzip writes them, and zero padding after the last.
    std::string members;
    for (std::size_t at = 0; at < content.size(); at += 5000) {
        members += Gzip(content.substr(at, 5000));
    }
    MemorySource source(members + std::string(100, '\0'));
    ContentReader reader(source, 4096);
    EXPECT_EQ(ReadToEnd(reader), (Outcome{content, 0}));
}

TEST(Decompression, AnEmptyMemberAndAnEmptyFileAreEmptyContent) {
    for (const Format& format : kCompressed) {
        SCOPED_TRACE(format.name);
        MemorySource source(format.compress(""));
        ContentReader reader(source);
        EXPECT_EQ(ReadToEnd(reader), (Outcome{"", 0}));
        EXPECT_EQ(reader.Kind(), format.kind);
    }
    MemorySource empty("");
    ContentReader reader(empty);
    EXPECT_EQ(ReadToEnd(reader), (Outcome{"", 0}));
    EXPECT_EQ(reader.Kind(), Compression::None);
}

namespace {

// gzip with the header fields that only some writers set, zero sizes leaving a field out.
std::string GzipWithHeader(const std::string& content, std::string extra, std::string name,
                           std::string comment, bool headerCrc) {
    gz_header header{};
    header.extra = extra.empty() ? Z_NULL : reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = name.empty() ? Z_NULL : reinterpret_cast<Bytef*>(name.data());
    header.comment = comment.empty() ? Z_NULL : reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = headerCrc ? 1 : 0;
    return GzipWith(content, &header);
}

} // namespace

// A header that arrives in pieces is read field by field wherever a piece ends: each piece
// resumes the fields the header's flags announce.
TEST(Decompression, AGzipHeaderReadInPiecesKeepsItsFields) {
    const std::string content = SampleContent(3000);
    struct Case {
        const char* what;
        std::string extra, name, comment;
        bool headerCrc;
    };
    const Case cases[] = {
        {"extra", "\x01\x02\x03", "", "", false},
        {"extra and name", "\x01\x02\x03", "a.sdf", "", false},
        {"name and comment", "", "a.sdf", "written in pieces", false},
        {"every field", "\x00\xff\x09"s, "a.sdf", "x", true},
    };
    for (const Case& c : cases) {
        const std::string stored = GzipWithHeader(content, c.extra, c.name, c.comment, c.headerCrc);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{6}, SIZE_MAX}) {
            SCOPED_TRACE(c.what + " in pieces of "s + std::to_string(chunk));
            MemorySource source(stored, chunk);
            ContentReader reader(source, 4096);
            EXPECT_EQ(ReadToEnd(reader), (Outcome{content, 0}));
        }
    }
}

// Seeks back and forth, before and after the first full read, land on the bytes that sequential
// reading gives there. gzip resumes at its access points, also after they were thinned out; the
// forms in several parts at a part's start; the others decode again from the start. Kept in a
// ring of a read and a step back, the recent content is read again after each random seek from
// the oldest byte it holds, and a step before that decodes again.
TEST(Decompression, SeeksAnywhereGiveTheSequentialBytes) {
    const std::string content = SampleContent(200'000);
    constexpr std::size_t kRead = 3000;
    constexpr std::size_t kStepBack = 1000;
    std::vector<std::uint64_t> offsets = {0, 1, 4095, 4096, 4097, 150'000, 8191, 199'999};
    std::mt19937 random(7);
    for (int i = 0; i < 30; ++i) {
        const std::uint64_t offset = kStepBack + 50 + random() % (content.size() - kStepBack - 50);
        offsets.insert(offsets.end(), {offset, offset - kStepBack, offset - kStepBack - 50});
    }
    struct Case {
        Format format;
        std::size_t pointMemory = AccessPointStore::kDefaultMemory;
        std::size_t recentContent = 0;
    };
    std::vector<Case> cases;
    for (const auto& formats :
         {std::span<const Format>(kCompressed), std::span<const Format>(kInParts)}) {
        for (const Format& format : formats) {
            cases.push_back({format});
            cases.push_back({format, AccessPointStore::kDefaultMemory, kRead + kStepBack});
        }
    }
    cases.push_back({kCompressed[0], 200'000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name + " with access points in "s + std::to_string(c.pointMemory) +
                     ", recent content " + std::to_string(c.recentContent));
        const std::string stored = c.format.compress(content.substr(0, 120'000)) +
                                   c.format.compress(content.substr(120'000));
        MemorySource source(stored, 3000);
        ContentReader reader(source, 4096, c.pointMemory, c.recentContent);
        EXPECT_TRUE(SameBytes(ReadAt(reader, 100'000, 10), content.substr(100'000, 10)));
        EXPECT_TRUE(SameBytes(ReadAt(reader, 0, content.size()), content));
        for (const std::uint64_t offset : offsets) {
            EXPECT_TRUE(SameBytes(ReadAt(reader, offset, kRead), content.substr(offset, kRead)))
                << offset;
        }
        EXPECT_TRUE(SameBytes(ReadAt(reader, 7000, content.size()), content.substr(7000)));
        EXPECT_EQ(ReadAt(reader, content.size() + 10, 10), "");
        EXPECT_EQ(reader.ContentOffset(), content.size());
    }
}

// Two readers on two threads share one store, with a point every KiB and small enough to thin
// while they read: each takes points while the other resumes from them, and both read the
// content's bytes wherever they seek.
TEST(Decompression, ReadersOnTwoThreadsShareTheirAccessPoints) {
    const std::string content = SampleContent(400'000);
    const std::string stored = Gzip(content);
    constexpr std::size_t kPointMemory = 300'000;
    const auto points = std::make_shared<AccessPointStore>(1024, kPointMemory);
    const auto readAround = [&](unsigned seed, bool& same) {
        MemorySource source(stored, 3000);
        ContentReader reader(source);
        reader.ShareAccessPoints(points);
        std::mt19937 random(seed);
        same = true;
        for (int i = 0; i < 60 && same; ++i) {
            const std::uint64_t offset = random() % content.size();
            same = ReadAt(reader, offset, 5000) == content.substr(offset, 5000);
        }
    };
    bool firstSame = false;
    bool secondSame = false;
    {
        const std::jthread first(readAround, 1, std::ref(firstSame));
        const std::jthread second(readAround, 2, std::ref(secondSame));
    }
    EXPECT_TRUE(firstSame);
    EXPECT_TRUE(secondSame);
    EXPECT_GT(points->MemoryUsed(), 0U);
    EXPECT_LE(points->MemoryUsed(), kPointMemory);
}

// The reader throws only once every good byte before the damage has been read, keeps failing,
// and reads the same again after a seek back to the start.
TEST(Decompression, DamagedDataFailsAfterTheGoodBytes) {
    const std::string content = SampleContent(120'000);
    enum class Good {
        All,    // the damage lies after the content
        Prefix, // the bytes before the damage
        // Damage inside a block whose format checks it only at the block's end: its bytes come
        // out as decoded, and the failure after them.
        Unchecked,
    };
    struct Damage {
        const char* what;
        std::function<std::string(std::string)> apply;
        Good good;
    };
    const auto flip = [](std::size_t fromEnd) {
        return [fromEnd](std::string bytes) {
            bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x10);
            return bytes;
        };
    };
    const auto cut = [](std::size_t fromEnd) {
        return [fromEnd](std::string bytes) { return bytes.substr(0, bytes.size() - fromEnd); };
    };
    const auto half = [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); };
    const auto middle = [](std::string bytes) {
        bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
        return bytes;
    };
    const auto junk = [](std::string bytes) { return bytes + "junk"; };
    struct Case {
        Format format;
        std::vector<Damage> damages;
    };
    const Case cases[] = {
        {kCompressed[0],
         {{"CRC", flip(8), Good::All},
          {"length", flip(1), Good::All},
          {"trailer cut", cut(3), Good::All},
          {"half cut", half, Good::Prefix},
          {"middle", middle, Good::Unchecked},
          {"junk after", junk, Good::All},
          {"a lone byte after", [](std::string b) { return b + "\x1f"; }, Good::All}}},
        // zstd reports a checksum that does not match without counting the bytes it handed out
        // in the same call.
        {kCompressed[1],
         {{"checksum", flip(1), Good::Prefix},
          {"end cut", cut(1), Good::All},
          {"half cut", half, Good::Prefix},
          {"middle", middle, Good::Unchecked},
          {"junk after", junk, Good::All}}},
        {kCompressed[2],
         {{"stream checksum", flip(2), Good::All},
          {"end cut", cut(1), Good::All},
          {"half cut", half, Good::Unchecked},
          {"middle", middle, Good::Unchecked},
          {"junk after", junk, Good::All}}},
        {kCompressed[3],
         {{"footer", flip(3), Good::All},
          {"end cut", cut(1), Good::All},
          {"half cut", half, Good::Prefix},
          {"middle", middle, Good::Unchecked},
          {"junk after", junk, Good::All}}},
    };
    for (const Case& c : cases) {
        const std::string stored = c.format.compress(content);
        for (const Damage& damage : c.damages) {
            SCOPED_TRACE(c.format.name + " "s + damage.what);
            MemorySource source(damage.apply(stored), 5000);
            ContentReader reader(source, 4096);
            const Outcome first = ReadToEnd(reader, 1000);
            EXPECT_EQ(first.failure, kCompressedFileDamaged);
            if (damage.good == Good::All) {
                EXPECT_TRUE(SameBytes(first.content, content));
            } else if (damage.good == Good::Prefix) {
                EXPECT_LT(first.content.size(), content.size());
                EXPECT_TRUE(SameBytes(first.content, content.substr(0, first.content.size())));
            }
            EXPECT_EQ(ReadToEnd(reader), (Outcome{"", kCompressedFileDamaged}));
            reader.Seek(0);
            EXPECT_EQ(ReadToEnd(reader, 1000), first);
        }
    }
}

namespace {

// A zstd frame written by hand, as the library writes none that disagrees with its header: the
// content size declared in four bytes, then raw blocks, the last one flagged.
std::string ZstdFrame(std::uint32_t declared, const std::vector<std::string>& blocks) {
    std::string frame = "\x28\xb5\x2f\xfd\xa0"s;
    for (int i = 0; i < 4; ++i) {
        frame += static_cast<char>(declared >> (8 * i));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::uint32_t header =
            (static_cast<std::uint32_t>(blocks[i].size()) << 3) | (i + 1 == blocks.size() ? 1 : 0);
        for (int k = 0; k < 3; ++k) {
            frame += static_cast<char>(header >> (8 * k));
        }
        frame += blocks[i];
    }
    return frame;
}

} // namespace

// Fed in pieces, the library takes a frame whose last block is empty for whole, whatever size
// its header declares, and reads the frames of its early versions too.
TEST(Decompression, AZstdFrameGivesTheContentSizeItDeclaresOrIsDamaged) {
    const std::string content = "line one\r\nline two\r\n";
    const std::string skippable = "\x50\x2a\x4d\x18\x03\x00\x00\x00"s + "abc";
    struct Case {
        const char* what;
        std::string stored;
        std::string content;
        int failure;
    };
    const Case cases[] = {
        {"as declared", ZstdFrame(20, {content, ""}), content, 0},
        {"short of it", ZstdFrame(40, {content, ""}), content, kCompressedFileDamaged},
        {"nothing of it", ZstdFrame(20, {""}), "", kCompressedFileDamaged},
        // Its decoder hands out a whole read's worth of bytes it never wrote, then fails.
        {"a damaged frame of the format before 0.8 after one",
         ZstdFrame(20, {content, ""}) + "\x27\xb5\x2f\xfd\x80\xf6\x00\x5a\x80\x00"s, content,
         kCompressedFileDamaged},
        {"two stray bytes after one", ZstdFrame(20, {content, ""}) + "\x28\xb5", content,
         kCompressedFileDamaged},
        {"a skippable frame between two",
         ZstdFrame(20, {content, ""}) + skippable + ZstdFrame(20, {content}), content + content, 0},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
            SCOPED_TRACE(c.what + " in pieces of "s +
                         (chunk == SIZE_MAX ? "any size"s : std::to_string(chunk)));
            MemorySource source(c.stored, chunk);
            ContentReader reader(source);
            const Outcome got = ReadToEnd(reader);
            EXPECT_EQ(got.failure, c.failure);
            EXPECT_EQ(got.content,
                      c.failure == 0 ? c.content : c.content.substr(0, got.content.size()));
        }
    }
}

namespace {

// An xz stream whose one block asks for a dictionary of 1 GiB: its LZMA2 property byte changed,
// and the block header's checksum made to match.
std::string XzWithHugeDictionary() {
    std::string bytes = Xz("content");
    constexpr std::size_t kBlockHeader = 12;
    const std::size_t headerSize = (static_cast<std::uint8_t>(bytes[kBlockHeader]) + 1U) * 4U;
    const auto flags = static_cast<std::uint8_t>(bytes[kBlockHeader + 1]);
    std::size_t at = kBlockHeader + 2;
    const auto skipNumber = [&] {
        while ((static_cast<std::uint8_t>(bytes[at++]) & 0x80) != 0) {
        }
    };
    // The optional compressed and uncompressed sizes, the filter's ID and its properties' size.
    for (const int sizeFlag : {0x40, 0x80}) {
        if ((flags & sizeFlag) != 0) {
            skipNumber();
        }
    }
    skipNumber();
    skipNumber();
    bytes[at] = 36;
    const std::uint32_t crc = lzma_crc32(
        reinterpret_cast<const std::uint8_t*>(bytes.data() + kBlockHeader), headerSize - 4, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[kBlockHeader + headerSize - 4 + i] = static_cast<char>(crc >> (8 * i));
    }
    return bytes;
}

// A zstd frame with a window of 256 MiB, as a long-range compressor writes one.
std::string ZstdWithHugeWindow() {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 28);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::string out(1000, '\0');
    ZSTD_inBuffer in{"content", 7, 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Handed over in one piece, the content's size would shrink the window.
    ZSTD_compressStream2(context, &output, &in, ZSTD_e_continue);
    ZSTD_compressStream2(context, &output, &in, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
}

} // namespace

TEST(Decompression, DataThatAsksForTooMuchMemoryFailsAsUnsupported) {
    for (const std::string& stored : {XzWithHugeDictionary(), ZstdWithHugeWindow()}) {
        MemorySource source(stored);
        ContentReader reader(source);
        EXPECT_EQ(ReadToEnd(reader), (Outcome{"", kCompressedFileUnsupported}));
    }
}

namespace {

// Text whose every block of bzip2 holds the block magic by chance: the maps of the byte values
// used, which follow a block's header, read 0x3141, 0x5926 and 0x5359 for the values 0x20 to
// 0x4f when these and the line end are all there are. No byte repeats, so that the run-length
// step adds none.
std::string TextWithFalseBlockMagics(std::size_t size) {
    const std::string alphabet = "\"#')/1347:=>ACFGIKLO";
    std::mt19937 random(5);
    std::string text;
    while (text.size() < size) {
        const char next = text.size() % 60 == 59 ? '\n' : alphabet[random() % alphabet.size()];
        if (text.empty() || text.back() != next) {
            text += next;
        }
    }
    return text;
}

} // namespace

// A magic inside a block is no block start: the block up to it fails, the block up to the next
// true start decodes; the reader gives the content's bytes wherever it reads or seeks.
TEST(Decompression, AFalseBlockMagicInsideABlockIsNoBlockStart) {
    const std::string content = TextWithFalseBlockMagics(450'000);
    const std::string stored = Bzip2(content, 1);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                              stored.size());
    std::vector<Bzip2Mark> marks;
    Bzip2MarkFinder finder;
    finder.Feed(bytes, marks);
    ASSERT_GE(marks.size(), 3U);
    // The first block's header is far shorter than a thousand bits.
    ASSERT_LT(marks[1].bit - marks[0].bit, 1000U);
    const auto decoded = [&](const Bzip2Mark& end) {
        Bzip2Block block(OneBlockStream(bytes, 0, marks[0].bit, end.bit, '1'), marks[0].bit,
                         end.bit, BitsAt(bytes, 0, marks[0].bit + 48));
        block.DecodeToCap();
        const std::span<const char> held = block.Held(0);
        return std::pair(block.Result(), std::string(held.begin(), held.end()));
    };
    EXPECT_EQ(decoded(marks[1]).first, Bzip2Block::Outcome::Failed);
    const auto [outcome, firstBlock] = decoded(marks[2]);
    EXPECT_EQ(outcome, Bzip2Block::Outcome::Whole);
    // A block of the smallest size holds a little less than 100 kB.
    EXPECT_GT(firstBlock.size(), 99'000U);
    EXPECT_TRUE(SameBytes(firstBlock, content.substr(0, firstBlock.size())));

    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3000}}) {
        MemorySource source(stored, chunk);
        ContentReader reader(source, 4096);
        EXPECT_EQ(ReadToEnd(reader, 7000), (Outcome{content, 0}));
        std::mt19937 random(9);
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t offset = random() % content.size();
            EXPECT_TRUE(SameBytes(ReadAt(reader, offset, 3000), content.substr(offset, 3000)))
                << offset;
        }
    }
}

// Damage in the middle of one stream of many blocks fails only after every block before it.
TEST(Decompression, ADamagedBlockInTheMiddleFailsAfterEveryBlockBeforeIt) {
    const std::string content = SampleContent(1'000'000);
    std::string stored = Bzip2(content, 1);
    stored[stored.size() / 2] = static_cast<char>(~stored[stored.size() / 2]);
    MemorySource source(stored, 5000);
    ContentReader reader(source, 4096);
    const Outcome outcome = ReadToEnd(reader, 1000);
    EXPECT_EQ(outcome.failure, kCompressedFileDamaged);
    EXPECT_GT(outcome.content.size(), content.size() * 3 / 10);
    EXPECT_LT(outcome.content.size(), content.size() * 7 / 10);
    EXPECT_TRUE(SameBytes(outcome.content, content.substr(0, outcome.content.size())));
}

// A seek tells, while it decodes, whether it decodes from the start: in one zstd frame, not in
// gzip once its points are taken, not in the content it holds, and never once it is done.
TEST(Decompression, ASeekTellsWhetherItDecodesFromTheStart) {
    const std::string content = SampleContent(600'000);
    struct Case {
        Format format;
        bool fromStart;
    };
    for (const Case& c : {Case{kCompressed[1], true}, Case{kCompressed[0], false}}) {
        SCOPED_TRACE(c.format.name);
        MemorySource source(c.format.compress(content));
        ContentReader reader(source, 4096, AccessPointStore::kDefaultMemory, 1000);
        EXPECT_EQ(ReadToEnd(reader).failure, 0);
        std::vector<bool> told;
        reader.SetSliceObserver([&] { told.push_back(reader.SeeksFromStart()); });
        reader.Seek(500'000);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), c.fromStart);
        EXPECT_FALSE(reader.SeeksFromStart());
    }
}

// A cancel thrown by the source, while reading or while a seek decodes forward, loses nothing:
// reading on gives the content from where it stood.
TEST(Decompression, ACancelLosesNoContent) {
    const std::string content = SampleContent(150'000);
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    formats.push_back({"plain", Compression::None, Stored});
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        MemorySource source(format.compress(content), 2000, 3);
        ContentReader reader(source, 4096);
        EXPECT_EQ(ReadToEnd(reader, 5000), (Outcome{content, 0}));

        reader.SetSliceObserver([] { throw ECancelled(); });
        bool cancelled = false;
        try {
            reader.Seek(0);
            reader.Seek(content.size() - 10);
        } catch (const ECancelled&) {
            cancelled = true;
        }
        // Plain bytes are sought without decoding a slice.
        EXPECT_EQ(cancelled, format.kind != Compression::None);
        reader.SetSliceObserver(nullptr);
        const std::uint64_t from = reader.ContentOffset();
        EXPECT_EQ(ReadToEnd(reader, 5000), (Outcome{content.substr(from), 0}));
    }
}

// Content of 128 MiB from a few hundred KiB, read in slices under an address-space limit: memory
// stays put, the gzip access points too, thinned as they grow past their share.
TEST(Decompression, ABombIsReadInSlicesInBoundedMemory) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    constexpr std::size_t kUnit = std::size_t{16} << 20;
    constexpr int kUnits = 8;
    const std::string zeros(kUnit, '\0');
    for (const Format& format : kCompressed) {
        SCOPED_TRACE(format.name);
        const std::string unit = format.compress(zeros);
        std::string stored;
        for (int i = 0; i < kUnits; ++i) {
            stored += unit;
        }
        const fault::ChildReport report = fault::RunInChild([&] {
            MemorySource source(stored);
            ContentReader reader(source, 65536, std::size_t{1} << 20);
            fault::LimitChildAddressSpace(std::size_t{48} << 20);
            std::uint64_t total = 0;
            bool zero = true;
            std::string slice(256 * 1024, 'x');
            while (const std::size_t got = reader.Read(slice.data(), slice.size())) {
                total += got;
                zero = zero && std::all_of(slice.begin(), slice.begin() + static_cast<long>(got),
                                           [](char c) { return c == '\0'; });
            }
            return std::to_string(total) + (zero ? " zero bytes" : " bytes, not all zero");
        });
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, std::to_string(kUnit * kUnits) + " zero bytes");
    }
}
