// Where the game's data set is. The program looks for its folder "Data" in
// a fixed order, and the first that exists and can be read is the one used:
//   1. the folder $QUORVANE_DATA names (a user's choice comes first),
//   2. "Data" in the current folder (the window has made it the program's own),
//   3. $XDG_DATA_HOME/quorvane/Data (by default ~/.local/share/quorvane/Data),
//   4. <prefix>/share/quorvane/Data for a program in <prefix>/bin or
//      <prefix>/games: the data installed with it, wherever that was,
//   5. <dir>/quorvane/Data for each dir of $XDG_DATA_DIRS
//      (by default /usr/local/share:/usr/share).
// A folder that exists but cannot be read is passed over and told.
// Inside the folder every path is the game's own (backslashes, names found
// without regard to case).
#pragma once

#include <string>
#include <vector>

struct DataFolderSearch {
    // The folder found, in engine form (backslashes); empty when none was.
    std::string found;
    // Every place looked at, in order, as the system spells it.
    std::vector<std::string> looked;
    // Those of them that exist but could not be entered or listed.
    std::vector<std::string> unreadable;
};

// Remembers the folder the program was started in, before the window makes
// its own folder current: a relative $QUORVANE_DATA is taken from there.
void NoteStartFolder();

// The search alone; the current folder is left as it is.
DataFolderSearch FindDataFolder();

// Makes the data folder current. When none is found the current folder
// stays, the places looked at go to stderr, and false comes back. Folders
// passed over as unreadable are told on stderr either way.
bool EnterDataFolder();
