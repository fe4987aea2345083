// Checks made on output paths before a run starts, so a long capture never fails at its end.
#pragma once
#include <string>

// An empty string when a file can be written at path (its folder exists and is
// writable, and the path is not a folder); otherwise what is wrong, naming the path.
std::string CheckOutputPath(const std::string& path);

// The file name's extension, lower case and without the dot ("" when there is none).
std::string PathExtension(const std::string& path);
