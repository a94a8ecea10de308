#pragma once
// Paths of the build tree as programs under Wine see them (the tests and the benchmark).
#include <string>

namespace quon::test {

// A Unix path of the build tree as Wine's Z: drive sees it.
std::string WindowsPathOf(const char* pszUnixPath);

}  // namespace quon::test
