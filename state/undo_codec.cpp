#include "state/undo_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "names/stored_text.hpp"

namespace kestova {

namespace {

namespace op {
// Writer and Reader share these values, so changing one makes files already written unreadable.
constexpr std::uint8_t header = 0x80;
constexpr std::uint8_t version = 0x04;
constexpr std::uint8_t frame = 0x95;
constexpr std::uint8_t empty_mapping = 0x7D;
constexpr std::uint8_t empty_list = 0x5D;
constexpr std::uint8_t mark = 0x28;
constexpr std::uint8_t short_text = 0x8C;
constexpr std::uint8_t long_text = 0x58;
constexpr std::uint8_t make_pair = 0x86;
constexpr std::uint8_t memo_store = 0x94;
constexpr std::uint8_t append_one = 0x61;
constexpr std::uint8_t append_many = 0x65;
constexpr std::uint8_t set_many = 0x75;
constexpr std::uint8_t int1 = 0x4B;
constexpr std::uint8_t int2 = 0x4D;
constexpr std::uint8_t int4 = 0x4A;
constexpr std::uint8_t stop = 0x2E;
}  // namespace op

constexpr std::size_t kFrameTarget = 65536;
// The frame opcode and its eight length bytes.
constexpr std::size_t kFrameHeader = 9;
constexpr std::size_t kGroupSize = 1000;
// Means that no frame is open, and in Reader::fail also that no offset was given.
constexpr std::size_t kNoFrame = std::numeric_limits<std::size_t>::max();

// Writes the stream and cuts it into frames: a frame is closed before a value
// once it holds 64 KiB, a text of 64 KiB or more stands outside all frames, and
// a frame of fewer than 4 bytes is written without its header.
class Writer {
public:
    // With a sink, every closed frame goes to it at once, so memory stays at
    // about one frame whatever the record's size.
    explicit Writer(std::size_t expected_size, const ByteSink* sink = nullptr)
        : out_(expected_size + 64, '\0'), sink_(sink) {
        // The two header bytes stand before the first frame, so they skip opcode(), which would
        // open one.
        put(op::header);
        put(op::version);
    }

    void opcode(std::uint8_t code) {
        // Room for the code and also for a frame header, since this opcode may be the first of a
        // new frame.
        room(1 + kFrameHeader);
        open_frame_if_needed();
        put(code);
    }

    // Frames are cut only here, never between an opcode and its operand, so a frame may exceed the
    // target: 65,500 bytes and a 300-byte text make 65,805, and the frame closes before the next
    // value.
    void before_value() {
        if (frame_start_ != kNoFrame && frame_content() >= kFrameTarget) close_frame();
    }

    void text(std::string_view utf8) {
        before_value();
        // Five bytes cover the opcode and the longest length field. The room is taken before
        // anything is written, as the steps below do not check it.
        room(utf8.size() + 5 + kFrameHeader);
        if (utf8.size() >= kFrameTarget) {
            // Closing first leaves the text outside every frame. With a sink it waits in the
            // buffer until the next frame closes.
            close_frame();
            put(op::long_text);
            little_endian(utf8.size(), 4);
        } else if (utf8.size() <= 255) {
            open_frame_if_needed();
            put(op::short_text);
            put(static_cast<std::uint8_t>(utf8.size()));
        } else {
            open_frame_if_needed();
            put(op::long_text);
            little_endian(utf8.size(), 4);
        }
        std::memcpy(out_.data() + size_, utf8.data(), utf8.size());
        size_ += utf8.size();
    }

    void integer(std::uint32_t value) {
        before_value();
        // The shortest form that holds the value is chosen: 300 takes two bytes, written low byte
        // first as 2C 01.
        const int bytes = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
        opcode(bytes == 1 ? op::int1 : bytes == 2 ? op::int2 : op::int4);
        room(4);
        little_endian(value, bytes);
    }

    // For a Writer without a sink; with one, close_frame has already handed the bytes on and
    // emptied the buffer. The resize drops the unused space at the end.
    std::string finish() {
        close_frame();
        out_.resize(size_);
        return std::move(out_);
    }

    // False when the sink refused a piece.
    bool finish_to_sink() {
        // close_frame does nothing when no frame is open, but the closing opcodes of write_record
        // have always opened one, so the last bytes reach the sink.
        close_frame();
        return sink_ok_;
    }

private:
    void room(std::size_t bytes) {
        // Growth at least doubles the buffer, so many small writes do not each move it.
        if (size_ + bytes > out_.size()) out_.resize(std::max(out_.size() * 2, size_ + bytes));
    }

    // Does not check the buffer's size: the caller must have reserved the bytes with room().
    void put(std::uint8_t byte) { out_[size_++] = static_cast<char>(byte); }

    std::size_t frame_content() const { return size_ - frame_start_ - kFrameHeader; }

    void open_frame_if_needed() {
        if (frame_start_ != kNoFrame) return;
        frame_start_ = size_;
        put(op::frame);
        size_ += 8;  // the length, filled in when the frame closes
    }

    void close_frame() {
        if (frame_start_ == kNoFrame) return;
        const std::size_t length = frame_content();
        char* frame = out_.data() + frame_start_;
        // A tiny frame's content moves down over its header, which gives nine bytes back. This
        // happens to the lone memo store between two texts of 64 KiB or more.
        if (length < 4) {
            std::memmove(frame, frame + kFrameHeader, length);
            size_ -= kFrameHeader;
        } else {
            for (std::size_t i = 0; i < 8; ++i) frame[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        }
        frame_start_ = kNoFrame;
        if (sink_ != nullptr) {
            // After a refusal the sink is not called again; writing goes on but its bytes are
            // dropped, and finish_to_sink reports it. Resetting size_ reuses the buffer for the
            // next frame.
            if (sink_ok_) sink_ok_ = (*sink_)(std::string_view(out_.data(), size_));
            size_ = 0;
        }
    }

    void little_endian(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) put(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }

    // Its size is the space reserved; only the first size_ bytes have been written.
    std::string out_;
    std::size_t size_ = 0;
    std::size_t frame_start_ = kNoFrame;
    // Not owned: the sink must outlive the writer.
    const ByteSink* sink_;
    bool sink_ok_ = true;
};

void write_pair(Writer& w, NativeView old_path, NativeView new_path) {
    std::string scratch;
    w.before_value();
    // text() copies the bytes at once, so the same scratch can serve the second path.
    w.text(stored_view(old_path, scratch));
    w.opcode(op::memo_store);
    w.text(stored_view(new_path, scratch));
    w.opcode(op::memo_store);
    w.opcode(op::make_pair);
    w.opcode(op::memo_store);
}

void write_key(Writer& w, std::string_view key) {
    w.text(key);
    w.opcode(op::memo_store);
}

// The stream of a record whose pairs come one at a time from pair_at.
template <typename PairAt>
void write_record(Writer& w, std::size_t pair_count, PairAt&& pair_at, NativeView folder,
                  std::optional<std::int32_t> original_count) {
    w.before_value();
    w.opcode(op::empty_mapping);
    w.opcode(op::memo_store);
    w.opcode(op::mark);
    write_key(w, "operations");
    w.before_value();
    w.opcode(op::empty_list);
    w.opcode(op::memo_store);

    // A single pair is appended without a mark; more go in groups of up to 1,000, so 2,500 pairs
    // make groups of 1,000, 1,000 and 500. With no pairs the loop writes nothing and the list
    // stays empty.
    if (pair_count == 1) {
        const auto [old_path, new_path] = pair_at(0);
        write_pair(w, old_path, new_path);
        w.opcode(op::append_one);
    } else {
        for (std::size_t start = 0; start < pair_count; start += kGroupSize) {
            w.opcode(op::mark);
            const std::size_t end = std::min(pair_count, start + kGroupSize);
            for (std::size_t i = start; i < end; ++i) {
                const auto [old_path, new_path] = pair_at(i);
                write_pair(w, old_path, new_path);
            }
            w.opcode(op::append_many);
        }
    }

    write_key(w, "folder");
    std::string scratch;
    w.text(stored_view(folder, scratch));
    w.opcode(op::memo_store);
    if (original_count) {
        write_key(w, "original_count");
        w.integer(static_cast<std::uint32_t>(*original_count));
    }
    w.opcode(op::set_many);
    w.opcode(op::stop);
}

// The record's i-th pair, joined into strings that are reused.
auto record_pairs(const UndoRecord& record) {
    // The returned views point into strings kept in the closure, so they hold only until the next
    // call, and the record must outlive the closure.
    return [&pairs = record.operations, old_path = NativeString(),
            new_path = NativeString()](std::size_t i) mutable {
        pairs.old_path(i).join_into(old_path);
        pairs.new_path(i).join_into(new_path);
        return std::pair<NativeView, NativeView>(old_path, new_path);
    };
}

}  // namespace

std::string encode_undo_record(const UndoRecord& record) {
    // Only an estimate, as room() grows the buffer if it falls short. The opcodes and length
    // fields of a pair take at most 14 bytes, hence 16 for each.
    const std::size_t expected =
        128 + record.folder.size() + record.operations.path_bytes() + 16 * record.operations.size();
    Writer w(expected + expected / 16);
    write_record(w, record.operations.size(), record_pairs(record), record.folder, record.original_count);
    return w.finish();
}

bool encode_undo_record_to(std::size_t pair_count, const PairAt& pair_at, NativeView folder,
                           std::optional<std::int32_t> original_count, const ByteSink& sink) {
    // A frame just below the target can still take a text just below 64 KiB, so two targets hold
    // it without growth.
    Writer w(2 * kFrameTarget, &sink);
    write_record(w, pair_count, pair_at, folder, original_count);
    return w.finish_to_sink();
}

bool encode_undo_record_to(const UndoRecord& record, const ByteSink& sink) {
    return encode_undo_record_to(record.operations.size(), record_pairs(record), record.folder,
                                 record.original_count, sink);
}

namespace {

// Thrown by Reader::fail to leave nested reads at once; it does not get past
// decode_undo_record_from.
struct Rejected {
    std::string what;
};

constexpr std::size_t kReadBlock = std::size_t{4} << 20;

// Reads the stream with the frames taken out: every opcode and its operands
// must end within the frame it begins in, or within the file outside frames.
// The bytes come block by block, so a file is refused at its first wrong byte
// and only what decodes is held.
class Reader {
public:
    Reader(std::uint64_t size, const BlockSource& source) : size_(size), source_(source) {}

    void header() {
        if (size_ < 2 || byte_at(0) != op::header) fail("不是撤销记录文件");
        if (byte_at(1) != op::version) fail("不支持的版本 " + std::to_string(byte_at(1)));
        pos_ = 2;
    }

    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return pos_; }

    // The next opcode, left unread.
    std::uint8_t peek() {
        enter_frames();
        if (pos_ >= size_) fail("文件提前结束");
        return byte_at(pos_);
    }

    std::uint8_t next() {
        const std::uint8_t code = peek();
        opcode_start_ = pos_++;
        return code;
    }

    void expect(std::uint8_t code, const char* what) {
        const std::uint64_t at = pos_;
        if (next() != code) fail(std::string("应为") + what, at);
    }

    bool is_text_next() {
        const std::uint8_t code = peek();
        return code == op::short_text || code == op::long_text;
    }

    // The next text's bytes, copied into out.
    void text(std::string& out) {
        const std::uint64_t at = pos_;
        const std::uint8_t code = next();
        std::size_t length;
        if (code == op::short_text) {
            length = operand(1);
        } else if (code == op::long_text) {
            length = operand(4);
        } else {
            fail("应为文本", at);
        }
        // A text is a path: one longer than any system accepts is damage, refused
        // before a byte of it is read (a sparse file may declare gigabytes).
        if (length > kLongestStoredText) fail("文本比任何路径都长", at);
        last_text_at_ = at;
        out.assign(take(length));
    }

    // The last text read, as a path; it must be UTF-8 (surrogate forms allowed).
    NativeView path(std::string_view stored, NativeString& scratch) const {
        NativeView native;
        if (!native_view(stored, scratch, native)) fail("文本不是有效的 UTF-8", last_text_at_);
        return native;
    }

    void key(std::string_view name) {
        const std::uint64_t at = pos_;
        text(key_);
        if (key_ != name) fail("应为键 “" + std::string(name) + "”", at);
        expect(op::memo_store, "记忆存储操作码");
    }

    std::int32_t integer() {
        const std::uint64_t at = pos_;
        const std::uint8_t code = next();
        if (code == op::int1) return static_cast<std::int32_t>(operand(1));
        if (code == op::int2) return static_cast<std::int32_t>(operand(2));
        if (code != op::int4) fail("应为整数", at);
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(operand(4)));
        if (value < 0) fail("数量为负", at);
        return value;
    }

    void end() {
        if (pos_ != size_) fail("结束操作码之后还有字节", pos_);
    }

    [[noreturn]] void fail(const std::string& what, std::uint64_t at = kNoFrame) const {
        throw Rejected{what + "（位于第 " + std::to_string(at == kNoFrame ? pos_ : at) + " 字节）"};
    }

private:
    // Bytes [pos_, end) in the buffer; what lies before pos_ is let go.
    void ensure(std::uint64_t end) {
        if (end <= buffer_start_ + buffer_.size()) return;
        buffer_.erase(0, static_cast<std::size_t>(pos_ - buffer_start_));
        buffer_start_ = pos_;
        const std::uint64_t wanted = std::min<std::uint64_t>(
            size_ - buffer_start_, std::max<std::uint64_t>(end - buffer_start_, kReadBlock));
        std::size_t have = buffer_.size();
        buffer_.resize(static_cast<std::size_t>(wanted));
        while (have < buffer_.size()) {
            const std::size_t got =
                source_(buffer_start_ + have, buffer_.data() + have, buffer_.size() - have);
            if (got == 0) throw ReadFailure{"文件在读取过程中变短了"};
            have += got;
        }
    }

    std::uint8_t byte_at(std::uint64_t at) {
        ensure(at + 1);
        return static_cast<std::uint8_t>(buffer_[static_cast<std::size_t>(at - buffer_start_)]);
    }

    // Closes a frame that is used up and opens any frames that start here.
    void enter_frames() {
        for (;;) {
            if (frame_end_ != kNoFrame && pos_ == frame_end_) frame_end_ = kNoFrame;
            if (frame_end_ != kNoFrame || pos_ >= size_ || byte_at(pos_) != op::frame) return;
            const std::uint64_t at = pos_;
            if (size_ - pos_ < kFrameHeader) fail("帧头不完整", at);
            ensure(pos_ + kFrameHeader);
            std::uint64_t length = 0;
            for (std::size_t i = 0; i < 8; ++i) length |= std::uint64_t{byte_at(pos_ + 1 + i)} << (8 * i);
            pos_ += kFrameHeader;
            if (length > size_ - pos_) fail("帧超出了文件末尾", at);
            frame_end_ = pos_ + length;
        }
    }

    std::uint64_t limit() const { return frame_end_ != kNoFrame ? frame_end_ : size_; }

    // The next length bytes; the view holds until the next read.
    std::string_view take(std::size_t length) {
        if (length > limit() - pos_)
            fail(frame_end_ != kNoFrame ? "值超出了所在的帧" : "值超出了文件末尾", opcode_start_);
        ensure(pos_ + length);
        const std::string_view view(buffer_.data() + (pos_ - buffer_start_), length);
        pos_ += length;
        return view;
    }

    std::uint32_t operand(std::size_t size) {
        const std::string_view raw = take(size);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint32_t{static_cast<std::uint8_t>(raw[i])} << (8 * i);
        return value;
    }

    std::uint64_t size_;
    const BlockSource& source_;
    std::string buffer_;
    std::uint64_t buffer_start_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t frame_end_ = kNoFrame;
    std::uint64_t opcode_start_ = 0;
    std::uint64_t last_text_at_ = 0;
    std::string key_;
};

// Kept across pairs so that their memory is reused. Each path has its own strings, because the
// first view is still needed while the second text is read.
struct Scratch {
    std::string first_text, second_text;
    NativeString first, second;
};

void read_pair(Reader& r, UndoRecord& record, Scratch& scratch) {
    const std::uint64_t start = r.position();
    r.text(scratch.first_text);
    const NativeView old_path = r.path(scratch.first_text, scratch.first);
    r.expect(op::memo_store, "记忆存储操作码");
    r.text(scratch.second_text);
    const NativeView new_path = r.path(scratch.second_text, scratch.second);
    r.expect(op::memo_store, "记忆存储操作码");
    r.expect(op::make_pair, "成对操作码");
    r.expect(op::memo_store, "记忆存储操作码");
    PathPairs& pairs = record.operations;
    pairs.push_back(old_path, new_path);
    if (pairs.size() == 1) {
        // Room for as many pairs like the first as the file can hold, so that
        // what is read is seldom moved while it grows.
        const std::uint64_t count = r.size() / (r.position() - start);
        const std::uint64_t names = pairs.old_path(0).name.size() + pairs.new_path(0).name.size();
        pairs.reserve(static_cast<std::size_t>(count),
                      static_cast<std::size_t>(count * names + count * names / 16));
    }
}

// The pairs, then the folder entry, whose key and value have the shape of a
// pair's start: only what follows tells them apart.
void read_pairs_and_folder(Reader& r, UndoRecord& record) {
    Scratch scratch;
    for (;;) {
        if (r.peek() == op::mark) {
            r.next();
            do {
                read_pair(r, record, scratch);
            } while (r.peek() != op::append_many);
            r.next();
            continue;
        }
        r.text(scratch.first_text);
        const NativeView first_path = r.path(scratch.first_text, scratch.first);
        r.expect(op::memo_store, "记忆存储操作码");
        r.text(scratch.second_text);
        r.expect(op::memo_store, "记忆存储操作码");
        if (r.peek() == op::make_pair) {
            const NativeView second_path = r.path(scratch.second_text, scratch.second);
            r.next();
            r.expect(op::memo_store, "记忆存储操作码");
            r.expect(op::append_one, "追加操作码");
            record.operations.push_back(first_path, second_path);
            continue;
        }
        if (scratch.first_text != "folder") r.fail("应为键 “folder”");
        NativeView folder;
        if (!native_view(scratch.second_text, scratch.second, folder)) r.fail("文本不是有效的 UTF-8");
        record.folder.assign(folder);
        return;
    }
}

}  // namespace

std::optional<UndoRecord> decode_undo_record_from(std::uint64_t size, const BlockSource& source,
                                                  std::string& error) {
    Reader r(size, source);
    UndoRecord record;
    try {
        r.header();
        r.expect(op::empty_mapping, "空映射");
        r.expect(op::memo_store, "记忆存储操作码");
        r.expect(op::mark, "标记操作码");
        r.key("operations");
        r.expect(op::empty_list, "空列表");
        r.expect(op::memo_store, "记忆存储操作码");
        read_pairs_and_folder(r, record);
        if (r.is_text_next()) {
            r.key("original_count");
            record.original_count = r.integer();
        }
        r.expect(op::set_many, "批量设置操作码");
        r.expect(op::stop, "结束操作码");
        r.end();
    } catch (const Rejected& rejected) {
        error = rejected.what;
        return std::nullopt;
    }
    return record;
}

std::optional<UndoRecord> decode_undo_record(std::string_view bytes, std::string& error) {
    const BlockSource from_memory = [bytes](std::uint64_t offset, char* out, std::size_t n) {
        // Reader asks for nothing past the size it was given, so the offset stays within bytes and
        // the subtraction cannot wrap.
        const std::size_t count = std::min<std::size_t>(n, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, bytes.data() + offset, count);
        return count;
    };
    return decode_undo_record_from(bytes.size(), from_memory, error);
}

}  // namespace kestova
