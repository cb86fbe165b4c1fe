/*
 * Reads the ELF header of an open file and refuses the file unless magic, class, byte order and
 * machine all fit this build. The order matters: the place and the byte order of the machine field
 * are known only once the class and data bytes have been checked. Nothing past the header is
 * looked at, so a file that passes may still be damaged further on.
 */
#include "program_file.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <elf.h>
#include <fmt/format.h>
#include <unistd.h>

#include "vel/client/files.hpp"

namespace vel::updater::detail {
namespace {

// The running build's own machine: an update must run where this build runs.
#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
constexpr std::string_view kMachineName = "x86_64";
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
constexpr std::string_view kMachineName = "aarch64";
#else
#error "no ELF machine is known for this architecture"
#endif

using Header = std::array<unsigned char, sizeof(Elf64_Ehdr)>;

// The file's first bytes, up to a header's worth; fewer when the file is shorter.
std::expected<std::size_t, std::string> read_header(int fd, Header& header) {
  std::size_t got = 0;
  while (got < header.size()) {
    // pread may hand over less than was asked, so the loop goes on from `got` until the header is
    // full or the file ends.
    const ssize_t n = ::pread(fd, header.data() + got, header.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Used only for the error text; a machine not listed shows its number, as in "machine 243".
std::string machine_name(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86_64";
    case EM_AARCH64: return "aarch64";
    case EM_386: return "x86";
    case EM_ARM: return "arm";
    default: return fmt::format("machine {}", machine);
  }
}

std::unexpected<std::string> not_for_us(std::string_view why) {
  return std::unexpected(fmt::format("The downloaded update is not a program for {}: {}.", kMachineName, why));
}

}  // namespace

std::expected<void, std::string> check_program(int fd) {
  Header header{};
  const auto got = read_header(fd, header);
  if (!got) return std::unexpected(fmt::format("Cannot read the downloaded update: {}", got.error()));
  const std::string_view magic(reinterpret_cast<const char*>(header.data()), SELFMAG);
  // A file shorter than the header is refused even with the right magic, so the fields below come
  // from the file and not from the zero fill.
  if (*got < header.size() || magic != ELFMAG) return std::unexpected("The downloaded update is not a Linux program.");
  if (header[EI_CLASS] != ELFCLASS64) return not_for_us("it is not a 64-bit program");
  if (header[EI_DATA] != ELFDATA2LSB) return not_for_us("it is not a little-endian program");
  // e_machine, little-endian as the header now is known to be.
  const auto at = offsetof(Elf64_Ehdr, e_machine);
  // The bytes 0x3E 0x00 give 0x3E | 0x00 << 8 = 62, which is EM_X86_64; 0xB7 0x00 give 183,
  // EM_AARCH64.
  const auto machine = static_cast<std::uint16_t>(header[at] | header[at + 1] << 8);
  if (machine != kMachine) return not_for_us(fmt::format("it is built for {}", machine_name(machine)));
  return {};
}

}  // namespace vel::updater::detail
