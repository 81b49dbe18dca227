#pragma once

// The per-user folders of an installed program (or one whose folder can't be written).
namespace UserFolders {
// Makes the settings and log folders (the user's alone), gives the settings folder its file
// once (moved from where older versions kept it, else a copy of the shipped one) and adds
// the keys a newer shipped file brings that the user's file lacks, never changing a value
// the user has. Nothing when the program runs from a folder of its own. What it did goes to
// the notes the log writes once it is open.
void prepare();
}
