// Developer tool: writes a CR LF SD file of a given size from the records of a sample SD file,
// each with a distinct <dtag_nr> field and one record near the end holding NEEDLE-12345 there;
// optionally also the same records with LF line ends into a second file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kNeedle = "NEEDLE-12345";

// The sample's records, each without its separator line, lines joined by CR LF.
std::vector<std::string> ReadRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> records;
    std::string record;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find("$$$$") != std::string::npos) {
            records.push_back(record);
            record.clear();
            continue;
        }
        record += line;
        record += "\r\n";
    }
    return records;
}

std::string Tagged(const std::string& record, const std::string& value) {
    return record + "> <dtag_nr>\r\n" + value + "\r\n\r\n$$$$\r\n";
}

// The same text with each CR LF pair written as LF alone.
std::string WithLineFeeds(const std::string& text) {
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            converted += text[i];
        }
    }
    return converted;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: make_sdf SAMPLE.sdf OUT.sdf SIZE_MB [OUT_LF.sdf]\n";
        return 2;
    }
    const std::vector<std::string> records = ReadRecords(argv[1]);
    if (records.empty()) {
        std::cerr << "make_sdf: no records in " << argv[1] << "\n";
        return 1;
    }
    const std::uint64_t target = std::stoull(argv[3]) << 20;
    const std::uint64_t needleAt = target - target / 1000;
    std::ofstream out(argv[2], std::ios::binary);
    std::unique_ptr<std::ofstream> lineFeedOut;
    if (argc == 5) {
        lineFeedOut = std::make_unique<std::ofstream>(argv[4], std::ios::binary);
    }
    const auto flush = [&](const std::string& chunk) {
        out << chunk;
        if (lineFeedOut) {
            *lineFeedOut << WithLineFeeds(chunk);
        }
    };
    std::uint64_t written = 0;
    bool needleWritten = false;
    std::string chunk;
    for (std::uint64_t number = 1; written < target; ++number) {
        const std::string& record = records[(number - 1) % records.size()];
        const bool needle = !needleWritten && written >= needleAt;
        const std::string text =
            Tagged(record, needle ? std::string(kNeedle) : "ID-" + std::to_string(number));
        needleWritten = needleWritten || needle;
        chunk += text;
        written += text.size();
        if (chunk.size() >= (std::size_t{4} << 20)) {
            flush(chunk);
            chunk.clear();
        }
    }
    flush(chunk);
    if (!out || (lineFeedOut && !*lineFeedOut) || !needleWritten) {
        std::cerr << "make_sdf: could not write " << argv[2]
                  << (lineFeedOut ? " or its LF copy" : "") << "\n";
        return 1;
    }
    return 0;
}
