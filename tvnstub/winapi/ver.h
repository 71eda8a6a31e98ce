// VER: version resources, with their Windows names. A file's version resource (type 16)
// is a tree of nodes of the 16-bit layout: 16-bit total length, 16-bit value length, the
// key as a zero-terminated string, padding to a multiple of 4 bytes, the value, padding,
// the child nodes. The root "VS_VERSION_INFO" holds the fixed file information; its child
// "StringFileInfo" holds string tables keyed by language and code page ("040904E4"), whose
// children are the strings ("Comments", ...), each value with its terminating zero.
#pragma once

#include "tvnstub/winapi/kernel.h"

namespace winapi {

// The size of the file's version resource, for a block to read it into; *handle is set
// to 0. 0 when the file is missing or is not a regular file (a folder, a FIFO or a
// device is never waited on), has no resource directory or no well-formed version
// resource.
DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle);

// Reads the version resource of path into block (size bytes). Non-zero on success; 0
// when the file has none, or the resource is damaged or larger than size.
BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block);

// Finds a value in a block filled by GetFileVersionInfo: the path names one key per
// level below the root, "\\StringFileInfo\\040904E4\\Comments" (keys compared without
// regard to case), "\\" alone the fixed file information. Sets *value to the value inside
// the block and *length to its length in bytes (a string's with its zero). Non-zero when
// found; 0 when missing, empty, or when a node does not fit in its parent.
BOOL VerQueryValue(const void* block, LPCSTR path, LPVOID* value, UINT* length);

}  // namespace winapi
