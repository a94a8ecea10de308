#pragma once
// Paths of the build tree as the tests under Wine see them.
#include <string>

namespace quon::test {

// A Unix path of the build tree as Wine's Z: drive sees it.
std::string WindowsPathOf(const char* pszUnixPath);

}  // namespace quon::test
