// Any bytes: the reader must neither crash nor read past its buffer, and what it
// accepts must come back as the same record after writing and reading again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "state/undo_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto record = kestova::decode_undo_record({reinterpret_cast<const char*>(data), size}, error);
    if (!record) return 0;
    const std::string again = kestova::encode_undo_record(*record);
    const auto reread = kestova::decode_undo_record(again, error);
    if (!reread || *reread != *record) std::abort();
    return 0;
}
