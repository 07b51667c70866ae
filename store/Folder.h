#pragma once

#include <string>
#include <vector>

namespace kordemon {

// The names in the folder ("" for the current one), "." and ".." left out; none when it cannot be
// read. Unlike the standard library's folder iterator, which ends the program when memory runs
// out while it opens a folder, it fails only as every allocation does, by std::bad_alloc.
std::vector<std::string> namesInFolder(const std::string& folder);

} // namespace kordemon
