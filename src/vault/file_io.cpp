#include "vault/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kalvor {

std::string read_whole_file(const std::filesystem::path& path) {
    const auto fail = [&path](int error) {
        throw std::system_error(error, std::generic_category(), "Nelze přečíst soubor " + path.string());
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    // Read straight into a buffer of the file's size; a file that grows meanwhile is read whole.
    struct stat st {};
    std::string bytes(
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    ::close(fd);
    bytes.resize(used);
    return bytes;
}

}  // namespace kalvor
