// Writes seed inputs for the fuzz targets: records and settings like those the
// tests use. Usage: make_fuzz_seeds UNDO_DIR SETTINGS_DIR
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/settings.hpp"
#include "state/undo_codec.hpp"

namespace {

void write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    // Binary mode keeps the encoded bytes exact where text mode would translate line ends.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    using kestova::UndoRecord;
    // The counts need not match the pairs: 256 no longer fits one byte, nor 70000 two. The other
    // edges are an empty list, an absent count, a name that is not valid UTF-8 and a 300-character
    // path.
    std::vector<UndoRecord> records = {
        {{{"/d/a.txt", "/d/x_a.txt"}}, "/d", 1},
        {{}, "/d", 0},
        {{{"/a", "/x_a"}, {"/b", "/x_b"}}, "/d", std::nullopt},
        {{{"/d/bad\xff", "/d/x_bad\xff"}, {"/d/中文", "/d/x_中文"}}, "/d", 70000},
        {{{"/d/a", std::string(300, 'n')}}, "/d", 256},
    };
    UndoRecord many{{}, "/d", 1001};
    for (int i = 0; i < 1001; ++i)
        many.operations.push_back("/d/" + std::to_string(i), "/d/x_" + std::to_string(i));
    records.push_back(many);
    for (std::size_t i = 0; i < records.size(); ++i)
        write(argv[1], "record" + std::to_string(i), kestova::encode_undo_record(records[i]));

    // The last entry holds a quote, a backslash, a newline and a control character, plus a
    // character outside the 16-bit range.
    const kestova::Settings settings[] = {
        {"C:/photos/trip", "_", ""}, {"/照片", "~", " ~ "}, {"a\"\\\n\x1b", "-", "\U0001F600"}};
    for (std::size_t i = 0; i < std::size(settings); ++i)
        write(argv[2], "settings" + std::to_string(i), kestova::encode_settings(settings[i]));
    // Written by hand, since it repeats a key and nests values under another.
    write(argv[2], "partial", R"({"folder": "/x", "folder": "/y", "other": [1, {}]})");
    return 0;
}
