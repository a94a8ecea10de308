/*
 * Builds a Z: path from a Unix one: /a/b becomes Z:\a\b.
 */
#include "devsupport/build_paths.h"

namespace quon::test {

std::string WindowsPathOf(const char* pszUnixPath)
{
    std::string path = "Z:";
    for (const char* p = pszUnixPath; *p != '\0'; ++p) path += (*p == '/') ? '\\' : *p;
    return path;
}

}  // namespace quon::test
