// A write-access check for plat::setWriteAccessCheck that refuses one path,
// a file or a folder (with or without its trailing '/'), with EACCES, as the
// system refuses a user without root's rights: the tests may run as root,
// whom permission bits do not stop.
#pragma once

#include <cerrno>
#include <string>

namespace accesstest {

// The path refused; every other path may be written.
inline std::string deniedPath;

inline int denyOnePath(const char* utf8Path)
{
    std::string path = utf8Path;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path == deniedPath ? EACCES : 0;
}

}  // namespace accesstest
