// Windows: its own rules for every name, whatever the drive.
#include "renaming/name_rules.hpp"

namespace kestova {

NameRules name_rules_of(const NativeString&) { return {true, true, true, false, true}; }

}  // namespace kestova
