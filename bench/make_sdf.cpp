// Developer tool: writes a CR LF SD file of a given size from the records of a sample SD file,
// each with a distinct <dtag_nr> field and one record near the end holding NEEDLE-12345 there.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_sdf SAMPLE.sdf OUT.sdf SIZE_MB\n";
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
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
    if (!out || !needleWritten) {
        std::cerr << "make_sdf: could not write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
