/*
 * Checks the undo record codec from both sides: which bytes the encoder writes for a record, and
 * which streams the decoder takes or refuses. Expected streams are put together from the pieces in
 * undo_bytes.hpp, not by the encoder, so a mistake made alike in writing and reading still shows.
 * Tests of the writer search its output for given bytes and mostly decode it again to compare with
 * the record they began with. The frame tests measure the output with a small walker of their own,
 * independent of the decoder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "state/undo_codec.hpp"
#include "undo_bytes.hpp"

namespace kestova {
namespace {

using namespace test::undo_bytes;

// Short enough to spell out in full, and the base that the rejection test damages. Encoded, it
// takes 2 bytes of header, 9 of frame header and 80 of content.
const UndoRecord kExample{{{"/d/a.txt", "/d/x_a.txt"}}, "/d", 1};

// A space follows each byte, the last one included, so a literal to compare with needs it too.
// Reading through unsigned char keeps bytes from 0x80 up positive: 0x95 gives digits[9] and
// digits[5], where a negative char would index before the table.
std::string hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// A refused stream fails the calling test with the decoder's own reason, then yields an empty
// record, so the test can run on to its remaining checks.
UndoRecord decoded(std::string_view bytes) {
    std::string error;
    auto record = decode_undo_record(bytes, error);
    EXPECT_TRUE(record.has_value()) << error;
    return record.value_or(UndoRecord{});
}

// Numbering starts at f0, so each pair is distinct and can be searched for by its index. Padding
// lengthens both paths: with 16, pair 1234 has paths of 24 and 26 bytes.
UndoRecord with_pairs(std::size_t count, std::size_t padding = 0) {
    UndoRecord record{{}, "/d", static_cast<std::int32_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + std::string(padding, 'p');
        record.operations.push_back("/d/" + name, "/d/x_" + name);
    }
    return record;
}

// Moves on by one byte after a hit, so overlapping matches count too. It compares raw bytes and
// knows nothing of texts or lengths: the needle must be one that the names in the record do not
// contain.
std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

TEST(UndoCodec, WorkedExampleIsItsNinetyOneBytes) {
    // The content adds up to 80, the 0x50 in the frame length: start 18, pair 26, append 1, folder
    // 9 and 5, count key 17, its value 2, end 2.
    const std::string expected =
        header + frame(record_start + pair("/d/a.txt", "/d/x_a.txt") + bytes({0x61}) + short_text("folder") +
                       short_text("/d") + short_text("original_count") + bytes({0x4B, 0x01}) + record_end);
    const std::string written = encode_undo_record(kExample);
    EXPECT_EQ(written.size(), 91u);
    EXPECT_EQ(hex(written), hex(expected));
    EXPECT_EQ(hex(written.substr(0, 11)), "80 04 95 50 00 00 00 00 00 00 00 ");
    EXPECT_EQ(decoded(written), kExample);
}

TEST(UndoCodec, RecordWithoutPairsIsSixtyFourBytes) {
    // These counts all fit the one-byte integer, so the size stays the same: the worked example
    // without its 26-byte pair and its append, which leaves 53 (0x35) in the frame.
    for (std::int32_t count : {0, 1, 255}) {
        const UndoRecord record{{}, "/d", count};
        const std::string written = encode_undo_record(record);
        EXPECT_EQ(written.size(), 64u);
        EXPECT_EQ(static_cast<unsigned char>(written[3]), 0x35);
        // The folder key follows the empty list's memo store directly: without pairs there is
        // neither a mark nor an append.
        EXPECT_NE(written.find(bytes({0x5D, 0x94, 0x8C, 0x06}) + "folder"), std::string::npos);
        EXPECT_EQ(decoded(written), record);
    }
}

TEST(UndoCodec, PairsGoInGroupsOfAThousand) {
    struct Case {
        std::size_t pairs;
        std::size_t groups;  // mark ... append many
        bool append_one;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {2, 1, false}, {1000, 1, false}, {1001, 2, false}};
    for (const Case& c : cases) {
        const UndoRecord record = with_pairs(c.pairs);
        const std::string written = encode_undo_record(record);
        // The one mark beyond the groups opens the record's own entries.
        EXPECT_EQ(occurrences(written, "("), 1 + c.groups) << c.pairs;  // '(' is the mark
        // 0x65 and 0x61 are also the letters e and a, which occur in the keys, so they are
        // searched for together with the end of a pair, 0x86 0x94.
        EXPECT_EQ(occurrences(written, bytes({0x86, 0x94, 0x65})), c.groups) << c.pairs;
        EXPECT_EQ(occurrences(written, bytes({0x86, 0x94, 0x61})), c.append_one ? 1u : 0u) << c.pairs;
        EXPECT_EQ(decoded(written), record) << c.pairs;
    }
    // The last group of 1,001 pairs holds a single pair, still with mark and append many.
    const std::string written = encode_undo_record(with_pairs(1001));
    // 0x65 closes the first thousand and 0x28 opens the next group; f1000 is the 1,001st pair.
    EXPECT_NE(written.find(bytes({0x65, 0x28}) + short_text("/d/f1000")), std::string::npos);
}

TEST(UndoCodec, TextFormFollowsTheUtf8ByteLength) {
    struct Case {
        std::string text;
        std::string expected_head;
    };
    std::string han85, han86;
    // Each character takes three bytes: 85 make 255, the most a one-byte length can hold, and 86
    // make 258, stored low byte first as 02 01 00 00. Counting characters instead would put both
    // in the short form.
    for (int i = 0; i < 85; ++i) han85 += "中";
    han86 = han85 + "中";
    const Case cases[] = {
        {std::string(255, 'a'), bytes({0x8C, 0xFF})},
        {std::string(256, 'a'), bytes({0x58, 0x00, 0x01, 0x00, 0x00})},
        {han85, bytes({0x8C, 0xFF})},
        {han86, bytes({0x58, 0x02, 0x01, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        // Only the folder is the text by itself; in the paths a prefix comes between length and
        // text, so the search below can match nothing but the folder.
        const UndoRecord record{{{"/d/" + c.text, "/d/x_" + c.text}}, c.text, 1};
        const std::string written = encode_undo_record(record);
        EXPECT_NE(written.find(c.expected_head + c.text + "\x94"), std::string::npos) << c.text.size();
        EXPECT_EQ(decoded(written), record);
    }
}

TEST(UndoCodec, CountTakesTheSmallestIntegerForm) {
    struct Case {
        std::int32_t count;
        std::string tail;
    };
    // Both sides of each change of form: one byte up to 255, two up to 65535, four beyond, low
    // byte first, so 65536 is stored as 00 00 01 00.
    const Case cases[] = {
        {0, bytes({0x4B, 0x00})},
        {255, bytes({0x4B, 0xFF})},
        {256, bytes({0x4D, 0x00, 0x01})},
        {65535, bytes({0x4D, 0xFF, 0xFF})},
        {65536, bytes({0x4A, 0x00, 0x00, 0x01, 0x00})},
        {2147483647, bytes({0x4A, 0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const Case& c : cases) {
        const UndoRecord record{{}, "/d", c.count};
        const std::string written = encode_undo_record(record);
        EXPECT_TRUE(written.ends_with(short_text("original_count") + c.tail + record_end)) << c.count;
        EXPECT_EQ(decoded(written), record);
    }
}

// The two vectors run in parallel, with one entry for each frame in file order.
struct FrameLayout {
    std::vector<std::size_t> frame_lengths;
    std::vector<unsigned char> first_bytes;  // the first opcode in each frame
    std::size_t outside = 0;                 // bytes after the header outside frames
};

// Jumps from length to length, so a 0x95 inside a framed text is not taken for a frame. The file
// must be whole and its frames not empty, since lengths are used as they stand and the byte after
// each frame header is read. Outside frames it knows only long texts and single-byte opcodes.
FrameLayout frames_of(const std::string& file) {
    FrameLayout layout;
    for (std::size_t pos = 2; pos < file.size();) {
        if (static_cast<unsigned char>(file[pos]) == 0x95) {
            std::size_t length = 0;
            // Each byte is widened before the shift, which reaches 56 bits and would not fit an
            // int.
            for (int i = 0; i < 8; ++i)
                length |= std::size_t{static_cast<unsigned char>(file[pos + 1 + i])} << (8 * i);
            layout.frame_lengths.push_back(length);
            // The content begins after one opcode byte and eight of length.
            layout.first_bytes.push_back(static_cast<unsigned char>(file[pos + 9]));
            pos += 9 + length;
        } else if (static_cast<unsigned char>(file[pos]) == 0x58) {  // a long text outside frames
            std::size_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= std::size_t{static_cast<unsigned char>(file[pos + 1 + i])} << (8 * i);
            layout.outside += 5 + length;
            pos += 5 + length;
        } else {
            ++layout.outside;
            ++pos;
        }
    }
    return layout;
}

TEST(UndoCodec, LargeRecordsAreCutIntoFramesRightBeforeValues) {
    const UndoRecord record = with_pairs(2000, 16);  // paths of about 25 bytes
    const std::string written = encode_undo_record(record);
    const FrameLayout layout = frames_of(written);
    ASSERT_GE(layout.frame_lengths.size(), 2u);
    EXPECT_EQ(layout.outside, 0u);
    // The last frame is left out: it holds whatever remains and may be shorter.
    for (std::size_t i = 0; i + 1 < layout.frame_lengths.size(); ++i)
        EXPECT_GE(layout.frame_lengths[i], 65536u);
    // A text in either form, or the mapping that starts the record. A frame that opened with a
    // memo store or an append here would have been cut after a value instead of before one.
    for (unsigned char first : layout.first_bytes)
        EXPECT_TRUE(first == 0x8C || first == 0x58 || first == 0x7D) << std::hex << int(first);
    EXPECT_EQ(decoded(written), record);

    // A frame that holds exactly 64 KiB right before a value closes there, not
    // one value later: 19 bytes before the pairs, 654 pairs of 100 bytes and
    // one of 117 make 65,536.
    UndoRecord exact{{}, "/d", 1};
    // Two texts of 46 bytes with 3 bytes of overhead each, and 2 to join them, come to 100. The 19
    // bytes before them are the 18 of the record start and the group's mark.
    for (int i = 0; i < 654; ++i) exact.operations.push_back(std::string(46, 'o'), std::string(46, 'n'));
    exact.operations.push_back(std::string(50, 'o'), std::string(59, 'n'));
    // Supplies the value that the full frame closes before. Without this pair the append many
    // would come next, and the frame would grow to 65,537 bytes before the folder key.
    exact.operations.push_back(std::string(46, 'o'), std::string(46, 'n'));
    const std::string cut = encode_undo_record(exact);
    EXPECT_EQ(frames_of(cut).frame_lengths.front(), 65536u);
    EXPECT_EQ(decoded(cut), exact);
}

TEST(UndoCodec, TextOfSixtyFourKibibytesStandsOutsideFrames) {
    const UndoRecord record{{{"/d/a.txt", std::string(70000, 'n')}}, "/d", 1};
    const std::string written = encode_undo_record(record);
    EXPECT_EQ(written.size(), 70093u);
    const FrameLayout layout = frames_of(written);
    // 29 is the record start of 18 plus 11 for the old path; 39 runs from the new path's memo
    // store to the stop. With the header, two frame headers and the 70,005 bytes outside, that
    // makes 70,093.
    EXPECT_EQ(layout.frame_lengths, (std::vector<std::size_t>{29, 39}));
    EXPECT_EQ(layout.outside, 70005u);
    // The long text begins at 2 + 9 + 29 = 40 and ends at 40 + 5 + 70000 = 70045, where the next
    // frame starts. 70000 is 0x11170, stored low byte first.
    EXPECT_EQ(written.substr(40, 5), bytes({0x58, 0x70, 0x11, 0x01, 0x00}));
    EXPECT_EQ(static_cast<unsigned char>(written[70045 + 9]), 0x94);  // the new frame opens with memo store
    EXPECT_EQ(decoded(written), record);

    // 65,535 bytes still go into a frame.
    const UndoRecord fits{{{"/d/a", std::string(65535, 'n')}}, "/d", 1};
    // This path takes the long form as well, but inside a frame, which frames_of steps over whole.
    EXPECT_EQ(frames_of(encode_undo_record(fits)).outside, 0u);
}

TEST(UndoCodec, FrameOfFewerThanFourBytesHasNoHeader) {
    // Between two long texts only a memo store remains: it stands outside frames.
    const std::string big(70000, 'o');
    const UndoRecord record{{{big, big + "x"}}, "/d", 1};
    const std::string written = encode_undo_record(record);
    // A frame around the memo store would put 0x95 and eight length bytes between the first path
    // and 0x94.
    EXPECT_NE(written.find(big + bytes({0x94, 0x58})), std::string::npos);
    EXPECT_EQ(decoded(written), record);
}

// Written frame by frame from pairs made on the fly, a record has the same bytes,
// and no piece is larger than about two frames.
TEST(UndoCodec, WritingInPiecesGivesTheSameBytes) {
    const std::string big(70000, 'o');
    const UndoRecord records[] = {UndoRecord{{}, "/d", std::nullopt},
                                  with_pairs(1),
                                  with_pairs(2),
                                  with_pairs(5000, 20),
                                  UndoRecord{{{"/d/a.txt", big}}, "/d", 1},
                                  UndoRecord{{{big, big + "x"}, {"/d/\xff", "/d/x_\xff"}}, "/\xfe", 2}};
    for (const UndoRecord& record : records) {
        std::string written;
        std::size_t largest = 0;
        const bool ok = encode_undo_record_to(record, [&](std::string_view piece) {
            written += piece;
            largest = std::max(largest, piece.size());
            return true;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(written, encode_undo_record(record)) << record.operations.size();
        // The bound is 201,136 bytes: two frames, one text too long for a frame, and a little for
        // headers. The 5,000 pairs come to over 300,000, so handing them over in one piece would
        // fail here.
        EXPECT_LE(largest, 2 * 65536 + big.size() + 64);
    }
    // A sink that refuses makes the whole write fail.
    EXPECT_FALSE(encode_undo_record_to(with_pairs(3000), [](std::string_view) { return false; }));
}

TEST(UndoCodec, ReaderTakesAnyGroupingWithOrWithoutCount) {
    const std::string body_end = short_text("folder") + short_text("/d");
    struct Case {
        const char* name;
        std::string file;
        UndoRecord expected;
    };
    const UndoRecord two{{{"/a", "/x_a"}, {"/b", "/x_b"}}, "/d", std::nullopt};
    // Grouping, framing and number size may differ from the writer's choice without changing the
    // record. In the case with frames cut anywhere, substr(3) drops the three bytes that the first
    // two frames already supplied; the rest of the start stands unframed, before an empty frame.
    const Case cases[] = {
        {"no count", header + frame(record_start + body_end + record_end), {{}, "/d", std::nullopt}},
        {"two single appends",
         header + frame(record_start + pair("/a", "/x_a") + "\x61" + pair("/b", "/x_b") + "\x61" + body_end +
                        record_end),
         two},
        {"one pair in a group",
         header + frame(record_start + "(" + pair("/a", "/x_a") + "\x65" + "(" + pair("/b", "/x_b") + "\x65" +
                        body_end + record_end),
         two},
        {"no frames at all", header + record_start + body_end + record_end, {{}, "/d", std::nullopt}},
        {"frames cut anywhere",
         header + frame(bytes({0x7D})) + frame(bytes({0x94, 0x28})) + record_start.substr(3) + frame("") +
             frame(body_end + record_end),
         {{}, "/d", std::nullopt}},
        {"long forms and a big integer form",
         header + bytes({0x7D, 0x94, 0x28}) + long_text("operations") + bytes({0x5D, 0x94}) +
             long_text("folder") + long_text("/d") + short_text("original_count") +
             bytes({0x4A, 0x05, 0, 0, 0}) + record_end,
         {{}, "/d", 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.file), c.expected) << c.name;
}

TEST(UndoCodec, ReaderRejectsEverythingElse) {
    const std::string good = encode_undo_record(kExample);
    const std::string body_end = short_text("folder") + short_text("/d");
    // Offsets 0 and 1 are the header, 3 is the lowest byte of the frame length, and 11 is the
    // first opcode in the frame.
    auto with_byte = [&](std::size_t at, int value) {
        std::string damaged = good;
        damaged[at] = static_cast<char>(value);
        return damaged;
    };
    struct Case {
        const char* name;
        std::string file;
    };
    // Some lengths miss by a single byte: 0x0E ends the frame after 14 bytes, while the first key
    // needs 15 (5 before its text and 10 of text). 0x60 claims 96 bytes where 80 remain.
    std::vector<Case> cases = {
        {"empty", ""},
        {"version 3", with_byte(1, 0x03)},
        {"another first byte", with_byte(0, 0x81)},
        {"byte after stop", good + "\x2E"},
        {"unknown opcode", with_byte(11, 0x7E)},
        {"value past its frame", with_byte(3, 0x0E)},
        {"frame past the end", with_byte(3, 0x60)},
        {"text past its frame", header + frame(bytes({0x7D, 0x94, 0x28, 0x8C, 0x0A})) + "operations" +
                                    bytes({0x94, 0x5D, 0x94}) + body_end + record_end},
        {"text length past the end", header + bytes({0x7D, 0x94, 0x28, 0x8C, 0x40}) + "operations"},
        {"entries reordered", header + frame(bytes({0x7D, 0x94, 0x28}) + body_end + short_text("operations") +
                                             bytes({0x5D, 0x94}) + record_end)},
        {"folder missing",
         header + frame(record_start + short_text("original_count") + "\x4B\x01" + record_end)},
        {"another key", header + frame(record_start + short_text("folders") + short_text("/d") + record_end)},
        {"count repeated",
         header + frame(record_start + body_end + short_text("original_count") + "\x4B\x01" +
                        short_text("original_count") + "\x4B\x01" + record_end)},
        {"negative count", header + frame(record_start + body_end + short_text("original_count") +
                                          bytes({0x4A, 0xFF, 0xFF, 0xFF, 0xFF}) + record_end)},
        {"count that is a text", header + frame(record_start + body_end + short_text("original_count") +
                                                short_text("1") + record_end)},
        {"empty group", header + frame(record_start + bytes({0x28, 0x65}) + body_end + record_end)},
        {"pair without append", header + frame(record_start + pair("/a", "/b") + body_end + record_end)},
        {"invalid UTF-8",
         header + frame(record_start + short_text("folder") + short_text("\xC0\xAF") + record_end)},
        {"no stop", good.substr(0, 90) + "\x75"},
    };
    // Every proper prefix, from 0 to 90 of the 91 bytes, must be refused, so that a partly written
    // file is not read as a shorter record.
    for (std::size_t cut = 0; cut < good.size(); ++cut) cases.push_back({"cut short", good.substr(0, cut)});
    // The one frame holds 80 bytes, to the end of the file: a length one to nine bytes longer passes it.
    for (int past = 1; past <= 9; ++past)
        cases.push_back({"frame just past the end", with_byte(3, 0x50 + past)});
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the one before cannot pass for this one's
        // reason.
        std::string error;
        EXPECT_FALSE(decode_undo_record(c.file, error).has_value())
            << c.name << " (" << c.file.size() << " bytes)";
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(UndoCodec, NamesThatAreNotUtf8SurviveByteForByte) {
    // The second pair holds what would be the UTF-8 form of the surrogate U+D800. Escaped bytes
    // are stored as surrogates too, so these three must come back unchanged and not be taken for
    // an escape.
    const UndoRecord record{
        {{"/d/bad\xff\xfe.txt", "/d/x_bad\xff\xfe.txt"}, {"/d/\xed\xa0\x80", "/d/x_\xed\xa0\x80"}}, "/d", 2};
    const std::string written = encode_undo_record(record);
    // Each stray byte becomes U+DC00 plus its value, in three bytes: 0xFF gives U+DCFF, which is
    // ED B3 BF.
    EXPECT_NE(written.find("bad\xed\xb3\xbf\xed\xb3\xbe.txt"), std::string::npos);  // U+DCFF U+DCFE
    EXPECT_EQ(decoded(written), record);
}

}  // namespace
}  // namespace kestova
