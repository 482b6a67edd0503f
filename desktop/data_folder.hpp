#pragma once

namespace kestova {

// Where a start from the desktop keeps the data files. Started from its app
// bundle (Finder starts a Mac program in "/", where it can write nothing),
// Kestova works in ~/Library/Application Support/Kestova, made when missing;
// the Linux and Windows menu entries start it in their own data folders, and a
// start from a terminal keeps the current folder. True when it moved there.
bool enter_app_data_folder();

// The data folder of a start from the desktop's menu, made when missing:
// ${XDG_DATA_HOME:-~/.local/share}/kestova, %APPDATA%\Kestova, or on macOS
// the app's own. Where a start with a folder or files from the file manager
// keeps its data, whatever working directory it was given. True when it moved there.
bool enter_menu_data_folder();

}  // namespace kestova
