// bzip2 content block by block: the blocks found by their magics ahead of the output, decoded on
// this thread and a helper, handed out in order, and entered again at any block start met.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "io/Bzip2Blocks.h"
#include "io/Decoders.h"

namespace {

// Blocks planned, the one handed out among them: each holds up to its stored bits, the library's
// state while it decodes and Bzip2Block::kOutputCap of output. Stream ends and headers between
// them do not count, so that the streams of a parallel compressor keep both threads busy.
constexpr std::size_t kPlannedBlocks = 3;
// No block's bits are longer: 900,000 symbols of 20 bits at most, with their tables.
constexpr std::uint64_t kLongestBlockBits = std::uint64_t{2600} * 1024 * 8;
// A stream's header: "BZh" and the block size digit.
constexpr std::uint64_t kHeaderSize = 4;
constexpr std::uint64_t kMagicBits = 48;
// What an access point holds beside its offsets: the block's bit in its first byte, the stream's
// block size digit, and the stream's checksum over the blocks before.
constexpr std::size_t kPointStateSize = 6;

// A block to decode, and who has taken it: this reader's thread or its helper.
struct Task {
    explicit Task(std::vector<std::uint8_t> stream, std::uint64_t beginBit, std::uint64_t endBit,
                  std::uint32_t checksum)
        : block(std::move(stream), beginBit, endBit, checksum) {}
    Bzip2Block block;
    bool done = false;
};

// What the content holds next, in stored order: a block; a stream's end with the checksum it
// stores; the end of the file after a whole stream; bytes that are no bzip2 stream.
struct Step {
    enum class Kind { Block, StreamEnd, Finished, Broken };
    Kind kind;
    std::uint64_t beginBit = 0;
    std::shared_ptr<Task> task{};
    std::uint32_t checksum = 0;
    char level = '9';
};

// Where planning stands: at a stream header's first byte, at a block's magic or at a stream's end
// magic, or past the last step there is. A block retried as longer ends after endAfter.
struct Place {
    enum class Kind { Header, Block, StreamEnd, Done };
    Kind kind = Kind::Header;
    std::uint64_t bit = 0;
    char level = '9';
    std::uint64_t endAfter = 0;
};

class Bzip2Decoder final : public Decoder {
public:
    explicit Bzip2Decoder(std::shared_ptr<AccessPointStore> points) : points_(std::move(points)) {}
    ~Bzip2Decoder() override {
        DropSteps();
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    Result Decode(CompressedInput& input, char* out, std::size_t size) override;
    std::optional<std::uint64_t> MoveBefore(CompressedInput& input, std::uint64_t target,
                                            std::uint64_t current) override;
    void UseAccessPoints(const std::shared_ptr<AccessPointStore>& points) override {
        points_ = points;
    }

private:
    std::uint64_t BytesEnd() const { return firstByte_ + bytes_.size(); }
    bool Holds(std::uint64_t bitEnd) const { return (bitEnd + 7) / 8 <= BytesEnd(); }
    bool WantsInput() const {
        return plannedBlocks_ < kPlannedBlocks && next_.kind != Place::Kind::Done;
    }
    void TakeInput(CompressedInput& input);
    // Plans steps while input allows; at the input's end every place leads to a last step.
    void Plan(bool atEnd);
    bool PlanHeader(bool atEnd);
    bool PlanBlock(bool atEnd);
    void Push(Step step);
    void Finish(Step::Kind kind) {
        Push({kind, next_.bit});
        next_.kind = Place::Kind::Done;
    }
    // Damage at the front: nothing after it is read.
    void Break() {
        DropSteps();
        Finish(Step::Kind::Broken);
    }
    // The first mark found after bit: marks are found in stored order, so none lies between.
    std::optional<Bzip2Mark> MarkAfter(std::uint64_t bit) const;
    // A front block that failed: its end mark was false, or it is damaged; it is planned again
    // up to the next mark.
    void Lengthen();
    void DropSteps();
    void Trim();
    // Decodes the front task here, or another one while the helper has it; whether the front is
    // done.
    bool Work(Task& front);
    void Run(Task& task);
    void Help(const std::stop_token& stop);
    Result Deliver(Task& front, char* out, std::size_t size);
    void Passed(const Step& block);

    std::shared_ptr<AccessPointStore> points_;
    // The stored bytes from firstByte_ on, from the front step's start to what is read.
    std::vector<std::uint8_t> bytes_;
    std::uint64_t firstByte_ = 0;
    Bzip2MarkFinder finder_;
    std::vector<Bzip2Mark> marks_;
    std::deque<Step> steps_;
    std::size_t plannedBlocks_ = 0;
    Place next_;
    // The checksum of the front stream's blocks before the front step.
    std::uint32_t combined_ = 0;
    std::uint64_t contentOffset_ = 0;
    // Where the front block's output starts, and how much of it is handed out.
    std::uint64_t frontStart_ = 0;
    std::size_t delivered_ = 0;

    // The tasks that nobody has taken, in order; the helper takes the first.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Task>> waiting_;
    bool stopping_ = false;
    // Last: started once a task is there for it, stopped before the members it uses go.
    std::jthread helper_;
};

void Bzip2Decoder::TakeInput(CompressedInput& input) {
    const std::span<const std::uint8_t> held = input.Held();
    if (held.empty() || !WantsInput()) {
        return;
    }
    Trim();
    bytes_.insert(bytes_.end(), held.begin(), held.end());
    finder_.Feed(held, marks_);
    input.Consume(held.size());
}

std::optional<Bzip2Mark> Bzip2Decoder::MarkAfter(std::uint64_t bit) const {
    const auto after = std::ranges::upper_bound(marks_, bit, {}, &Bzip2Mark::bit);
    if (after == marks_.end()) {
        return std::nullopt;
    }
    return *after;
}

void Bzip2Decoder::Plan(bool atEnd) {
    while (plannedBlocks_ < kPlannedBlocks) {
        bool planned = false;
        switch (next_.kind) {
        case Place::Kind::Done:
            return;
        case Place::Kind::Header:
            planned = PlanHeader(atEnd);
            break;
        case Place::Kind::Block:
            planned = PlanBlock(atEnd);
            break;
        case Place::Kind::StreamEnd:
            if (!Holds(next_.bit + kMagicBits + 32)) {
                if (atEnd) {
                    Finish(Step::Kind::Broken);
                }
                return;
            }
            Push({Step::Kind::StreamEnd, next_.bit, nullptr,
                  BitsAt(bytes_, firstByte_, next_.bit + kMagicBits)});
            next_ = {Place::Kind::Header, (next_.bit + kMagicBits + 32 + 7) / 8 * 8};
            planned = true;
            break;
        }
        if (!planned) {
            return;
        }
    }
}

// A stream header, and the magic right after it; nothing there after a stream is the file's end.
bool Bzip2Decoder::PlanHeader(bool atEnd) {
    const std::uint64_t byte = next_.bit / 8;
    if (atEnd && BytesEnd() == byte && byte > 0) {
        Finish(Step::Kind::Finished);
        return true;
    }
    const std::uint64_t magic = (byte + kHeaderSize) * 8;
    if (!Holds(magic + kMagicBits)) {
        if (atEnd) {
            Finish(Step::Kind::Broken);
        }
        return atEnd;
    }
    const auto* header = bytes_.data() + (byte - firstByte_);
    const std::optional<Bzip2Mark> mark = MarkAfter(magic - 1);
    if (std::memcmp(header, "BZh", 3) != 0 || header[3] < '1' || header[3] > '9' || !mark ||
        mark->bit != magic) {
        Finish(Step::Kind::Broken);
        return true;
    }
    next_ = {mark->streamEnd ? Place::Kind::StreamEnd : Place::Kind::Block, magic,
             static_cast<char>(header[3])};
    return true;
}

// A block runs to the next mark past its magic and checksum; a false one inside it is found
// when the block fails.
bool Bzip2Decoder::PlanBlock(bool atEnd) {
    const std::optional<Bzip2Mark> end =
        MarkAfter(std::max(next_.bit + kMagicBits + 32, next_.endAfter));
    const std::uint64_t reach = end ? end->bit : std::max(BytesEnd() * 8, next_.bit);
    if (reach - next_.bit > kLongestBlockBits || (!end && atEnd)) {
        Finish(Step::Kind::Broken);
        return true;
    }
    if (!end) {
        return false;
    }
    auto task = std::make_shared<Task>(
        OneBlockStream(bytes_, firstByte_, next_.bit, end->bit, next_.level), next_.bit, end->bit,
        BitsAt(bytes_, firstByte_, next_.bit + kMagicBits));
    Push({Step::Kind::Block, next_.bit, std::move(task), 0, next_.level});
    next_ = {end->streamEnd ? Place::Kind::StreamEnd : Place::Kind::Block, end->bit, next_.level};
    return true;
}

void Bzip2Decoder::Push(Step step) {
    if (step.task) {
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(step.task);
        }
        changed_.notify_one();
        if (!helper_.joinable()) {
            helper_ = std::jthread([this](const std::stop_token& stop) { Help(stop); });
        }
        ++plannedBlocks_;
    }
    steps_.push_back(std::move(step));
}

void Bzip2Decoder::DropSteps() {
    const std::lock_guard lock(mutex_);
    for (const Step& step : steps_) {
        if (step.task) {
            step.task->block.Abandon();
        }
    }
    steps_.clear();
    plannedBlocks_ = 0;
    waiting_.clear();
}

void Bzip2Decoder::Lengthen() {
    const Step front = steps_.front();
    DropSteps();
    next_ = {Place::Kind::Block, front.beginBit, front.level, front.task->block.EndBit()};
}

// Drops the bytes and marks before the front step once they are many.
void Bzip2Decoder::Trim() {
    const std::uint64_t keep = (steps_.empty() ? next_.bit : steps_.front().beginBit) / 8;
    const std::uint64_t dead = std::min(keep, BytesEnd()) - firstByte_;
    if (dead < (std::uint64_t{1} << 20) || dead < bytes_.size() / 2) {
        return;
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(dead));
    firstByte_ += dead;
    marks_.erase(marks_.begin(),
                 std::ranges::lower_bound(marks_, firstByte_ * 8, {}, &Bzip2Mark::bit));
}

void Bzip2Decoder::Run(Task& task) {
    task.block.DecodeToCap();
    {
        const std::lock_guard lock(mutex_);
        task.done = true;
    }
    changed_.notify_all();
}

void Bzip2Decoder::Help(const std::stop_token& stop) {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock,
                          [&] { return stopping_ || stop.stop_requested() || !waiting_.empty(); });
            if (stopping_ || stop.stop_requested()) {
                return;
            }
            task = waiting_.front();
            waiting_.pop_front();
        }
        Run(*task);
    }
}

bool Bzip2Decoder::Work(Task& front) {
    std::unique_lock lock(mutex_);
    if (front.done) {
        return true;
    }
    if (!waiting_.empty()) {
        const std::shared_ptr<Task> task = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        Run(*task);
        lock.lock();
        return front.done;
    }
    changed_.wait(lock, [&] { return front.done; });
    return true;
}

// A block's bytes as decoded, and those of a block larger than the cap decoded on here.
Decoder::Result Bzip2Decoder::Deliver(Task& front, char* out, std::size_t size) {
    Bzip2Block& block = front.block;
    const std::span<const char> held = block.Held(delivered_);
    if (!held.empty()) {
        const std::size_t n = std::min(size, held.size());
        std::memcpy(out, held.data(), n);
        delivered_ += n;
        contentOffset_ += n;
        return {n, Status::Decoding};
    }
    const std::size_t n = block.DecodeInto(out, size);
    contentOffset_ += n;
    return {n, Status::Decoding};
}

// A block handed out whole: its start is an access point, its checksum joins the stream's.
void Bzip2Decoder::Passed(const Step& block) {
    const std::uint64_t begin = block.beginBit;
    auto state = std::make_shared_for_overwrite<std::uint8_t[]>(kPointStateSize);
    std::uint8_t* bytes = state.get();
    bytes[0] = static_cast<std::uint8_t>(begin % 8);
    bytes[1] = static_cast<std::uint8_t>(block.level);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>(combined_ >> (8 * i));
    }
    points_->AddEntry({frontStart_, begin / 8, std::move(state), kPointStateSize});
    combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ block.task->block.Checksum();
    frontStart_ = contentOffset_;
    delivered_ = 0;
    steps_.pop_front();
    --plannedBlocks_;
}

Decoder::Result Bzip2Decoder::Decode(CompressedInput& input, char* out, std::size_t size) {
    for (;;) {
        TakeInput(input);
        Plan(input.AtEnd());
        // Reading ahead comes first, so that the helper has a block to decode.
        if (WantsInput() && !input.AtEnd()) {
            return {0, Status::NeedsInput};
        }
        Step& front = steps_.front();
        switch (front.kind) {
        case Step::Kind::Finished:
            return {0, Status::Ended};
        case Step::Kind::Broken:
            return {0, Status::Damaged};
        case Step::Kind::StreamEnd:
            if (front.checksum != combined_) {
                Break();
                continue;
            }
            combined_ = 0;
            steps_.pop_front();
            continue;
        case Step::Kind::Block:
            break;
        }
        Task& task = *front.task;
        if (!Work(task)) {
            continue;
        }
        switch (task.block.Result()) {
        case Bzip2Block::Outcome::OutOfMemory:
            throw std::bad_alloc();
        case Bzip2Block::Outcome::Failed:
            // Bytes handed out from a block larger than the cap cannot be taken back.
            if (contentOffset_ > frontStart_) {
                Break();
            } else {
                Lengthen();
            }
            continue;
        case Bzip2Block::Outcome::Pending:
        case Bzip2Block::Outcome::Whole: {
            const Result result = Deliver(task, out, size);
            if (result.produced > 0) {
                return result;
            }
            if (task.block.Result() == Bzip2Block::Outcome::Whole) {
                Passed(front);
            }
            continue;
        }
        }
    }
}

std::optional<std::uint64_t> Bzip2Decoder::MoveBefore(CompressedInput& input, std::uint64_t target,
                                                      std::uint64_t current) {
    const std::optional<AccessPointStore::Point> point = points_->Before(target);
    const std::uint64_t best = point ? point->contentOffset : 0;
    if (current <= target && current >= best) {
        return std::nullopt;
    }
    DropSteps();
    const std::uint64_t byte = point ? point->compressedOffset : 0;
    input.SeekTo(byte);
    bytes_.clear();
    firstByte_ = byte;
    finder_.Restart(byte);
    marks_.clear();
    next_ = {};
    combined_ = 0;
    if (point) {
        const std::uint8_t* state = point->state.get();
        next_ = {Place::Kind::Block, byte * 8 + state[0], static_cast<char>(state[1])};
        for (std::size_t i = 0; i < 4; ++i) {
            combined_ |= static_cast<std::uint32_t>(state[2 + i]) << (8 * i);
        }
    }
    contentOffset_ = frontStart_ = best;
    delivered_ = 0;
    return best;
}

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(std::shared_ptr<AccessPointStore> points) {
    return std::make_unique<Bzip2Decoder>(std::move(points));
}
