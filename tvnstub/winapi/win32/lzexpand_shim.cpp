// LZOpenFile by full path: the file is opened with the handle calls, which take paths up
// to MAX_PATH, and a source is handed to LZInit, which recognises an SZDD file.
#include "tvnstub/winapi/lzexpand.h"

namespace winapi {

HFILE LZOpenFile(LPSTR path, OFSTRUCT* /*record*/, WORD style) {
    if (path == nullptr) return LZERROR_BADINHANDLE;
    if ((style & OF_CREATE) != 0) {
        const HFILE file = ::_lcreat(path, 0);
        return file == HFILE_ERROR ? LZERROR_BADOUTHANDLE : file;
    }
    const HFILE file = ::_lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) return LZERROR_BADINHANDLE;
    // LZInit gives back the file itself for a file that is not compressed, a new LZ
    // handle for one that is, or an error, after which the file is closed here.
    const HFILE handle = ::LZInit(file);
    if (handle < 0) ::_lclose(file);
    return handle;
}

}  // namespace winapi
