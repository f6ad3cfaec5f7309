// Where the process may load DLLs from. Windows looks for a DLL that is not one
// of its known DLLs in the program's own folder first: a patcher run from a
// Downloads folder would load whatever a web page dropped beside it. The
// program limits the search to the system folder before it does anything
// else, which also covers what the open dialog and the sound driver load.
#pragma once

namespace platform {

// Limits DLL loading to the system folder (SetDefaultDllDirectories), or,
// where that function is missing, takes the current directory out of the
// search (SetDllDirectoryW with an empty path). Nothing to do elsewhere.
void limit_library_search();

}  // namespace platform
