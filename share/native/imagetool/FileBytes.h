#pragma once

#include <string>

#include "ToolPath.h"
#include "tstrings.h"

// Whole files as bytes, for the files the image tool reads and writes in one go.
namespace FileBytes {

// Raises when the file cannot be read.
std::string read(const tstring& path);
// The same, naming the path as it was given.
std::string read(const ToolPath& path);

// Replaces the file's contents; raises when it cannot be written completely.
void write(const tstring& path, const std::string& bytes);

} // namespace FileBytes
