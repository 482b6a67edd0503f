#pragma once

namespace kestova {

// Where a start from the desktop keeps the data files. Started from its app
// bundle (Finder starts a Mac program in "/", where it can write nothing),
// Kestova works in ~/Library/Application Support/Kestova, made when missing;
// the Linux and Windows menu entries start it in their own data folders, and a
// start from a terminal keeps the current folder. True when it moved there.
bool enter_app_data_folder();

}  // namespace kestova
