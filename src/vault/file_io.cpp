/*
 * Moves whole files between disk and strings, and turns a failure into a std::system_error that
 * carries errno and names the path. Reading fills one growing buffer until end of file. Writing
 * fills a temporary file first and then renames it over the target, so the path shows either the
 * old content or the new.
 */
#include "vault/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    // One byte more than the size lets the read that finds the end fit without growing: 100 bytes
    // get a buffer of 101, and the second read returns 0. 65536 serves when the size is 0 or
    // unknown.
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

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary file shares the target's directory because rename cannot cross filesystems; a
    // bare a.json gives ./.a.json.XXXXXX.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // Built step by step: GCC 12 at -O3 warns falsely about one expression of string additions.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (dir / name).string();
    const auto fail = [&path](int error) {
        throw std::system_error(error, std::generic_category(), "Soubor nelze zapsat: " + path.string());
    };
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) fail(errno);
    std::size_t done = 0;
    int error = 0;
    // A short write goes on from done; EINTR sets no error, so the loop tries again.
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that after a crash the name does not lead to data that never
    // reached the disk.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(error);
    }
}

}  // namespace kalvor
