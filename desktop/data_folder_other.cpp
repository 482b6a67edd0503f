// Linux and Windows: the menu entries choose the folder; the program keeps it.
#include "desktop/data_folder.hpp"

namespace kestova {

bool enter_app_data_folder() { return false; }

}  // namespace kestova
