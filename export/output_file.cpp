#include "export/output_file.hpp"

#include <cstring>

#include "files/atomic_file.hpp"

namespace exports {

void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite) {
    files::AtomicFile file(path, files::AtomicFileOptions{.overwrite = overwrite});
    const int error = files::WriteAll(file.fd(), {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    // On a throw the file's destructor removes the temporary.
    if (error != 0) throw files::FileError("cannot write '" + path + "': " + std::strerror(error));
    file.Commit();
}

}  // namespace exports
