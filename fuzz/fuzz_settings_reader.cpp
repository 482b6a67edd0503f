// Any bytes: the settings reader never crashes, and accepted settings survive a
// write and a read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "state/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto settings = kestova::decode_settings({reinterpret_cast<const char*>(data), size}, error);
    if (!settings) return 0;
    const auto reread = kestova::decode_settings(kestova::encode_settings(*settings), error);
    if (!reread || *reread != *settings) std::abort();
    return 0;
}
