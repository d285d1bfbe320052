#pragma once
// Where a file would go: whether its folder lies on a network file system (told by
// statfs) and whether the program may write it there. Paths are UTF-8.
#include <cstdint>
#include <functional>
#include <string_view>

// statfs f_type values of file systems whose data live on another machine: NFS,
// SMB/CIFS, FUSE (sshfs and the other user-space mounts), 9P, AFS, Ceph, Coda, NCP.
bool IsNetworkFsType(std::uint32_t type);

// True when the nearest existing folder holding path lies on a network file system.
bool IsOnNetworkFs(std::string_view path);

// Whether the program may write path: a plain file it may write, or a file that does
// not exist yet in a folder it may create files in; otherwise why not.
enum class Writable { Yes, NoName, NoFolder, NotAFile, Denied };
Writable CheckWritable(std::string_view path);

// Tests answer statfs here: give the type for the folder and true, or false as if
// statfs failed. An empty handler removes it.
using StatfsHandler = std::function<bool(std::string_view folder, std::uint32_t *type)>;
void SetStatfsTestHandler(StatfsHandler handler);
