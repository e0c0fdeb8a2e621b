// Where the metadata of a file lives: its stream files in the hidden folder
// "@eaDir" beside it.
//
// Two layouts: 0 (per-file folder) keeps <dir>/@eaDir/<name>/<stream>, 1 (flat)
// keeps <dir>/@eaDir/<name>@<stream>, with a long <name> shortened to 242
// bytes.  <dir> is everything before the last "/" of the path (after one
// trailing "/" is dropped) and <name> what follows; a path without "/" gives a
// relative result beginning with "@eaDir".  Every path built here is at most
// 4096 bytes with its NUL.
#ifndef VEXO_EA_H
#define VEXO_EA_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VEXO_EA_LAYOUT_FOLDER = 0,  // any value but 1 builds this form
    VEXO_EA_LAYOUT_FLAT = 1,
};

#define VEXO_EA_DIR "@eaDir"
#define VEXO_EA_PATH_MAX 4096

// A path or name too long (errno ENAMETOOLONG where a path is built).
#define VEXO_E_EA_TOO_LONG 0xC300

// The path of one stream file of the file at szPath into szOut.  0, or -1
// with 0x0D00 (a missing argument or an empty path) or 0xC300 (the unshortened
// result and its NUL do not fit cbOut or 4096 bytes).
int EAPath(int layout, const char *szPath, const char *szStream, char *szOut, int cbOut);

// The folder that holds the file's streams: layout 1 gives <dir>/@eaDir,
// layout 0 <dir>/@eaDir/<name>.  0, or -1 with 0x0D00 (errno ENOENT) or
// 0xC300 (errno ENAMETOOLONG: the layout-0 form and its NUL do not fit cbOut
// or 4096 bytes).
int EADirPath(int layout, const char *szPath, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
