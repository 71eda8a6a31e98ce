// LZEXPAND: expanding files made by the file compression utility (the SZDD format), with
// their Windows names. Files in any other form are copied unchanged.
#pragma once

#include "tvnstub/winapi/kernel.h"

namespace winapi {

#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_UNKNOWNALG (-8)

// Opens a file as OpenFile does (OF_READ for a source, OF_CREATE for a destination);
// the handle, or a negative LZERROR value.
HFILE LZOpenFile(LPSTR path, OFSTRUCT* record, WORD style);

// An LZ handle that reads the open file (from CreateFile or OpenFile) from its
// current position; the handle is taken over, and LZClose closes the file. The file's
// handle itself here, or a negative LZERROR value for a file that is not open.
HFILE LZInit(HFILE file);

// Copies source to destination from their current positions to the end of the source,
// expanding it when it is an SZDD file (it is decoded to the end of its data; the length
// in its header is not relied on). Returns the number of bytes written, or
// LZERROR_BADINHANDLE / LZERROR_BADOUTHANDLE for a handle that is not open,
// LZERROR_READ for a read error or a damaged or truncated compressed file, LZERROR_WRITE
// for a write error, LZERROR_GLOBALLOC when memory runs out, LZERROR_UNKNOWNALG for an
// SZDD file of another compression mode than 'A'. The source may come from LZOpenFile or
// LZInit, the destination from LZOpenFile or be a plain file handle.
LONG LZCopy(HFILE source, HFILE destination);

// Closes a handle from LZOpenFile or LZInit, and the file it reads.
void LZClose(HFILE file);

}  // namespace winapi
