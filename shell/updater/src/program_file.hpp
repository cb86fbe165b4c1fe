#pragma once

// The update is the bare executable, so what is downloaded must be a program this computer
// runs: its ELF header is read before it takes the program's place, so that a release built for
// another machine, though signed, never replaces a working program.

#include <expected>
#include <string>

namespace vel::updater::detail {

// Whether the file open at `fd` (read from its start) is an ELF program for the architecture
// this build is compiled for: 64-bit, little-endian, and its machine. The error is the text for
// the user.
std::expected<void, std::string> check_program(int fd);

}  // namespace vel::updater::detail
