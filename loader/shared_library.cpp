/*
 * Tries library names in order until one loads, then looks up functions in it by name; failure at
 * either step throws MissingLibrary.
 */
#include "loader/shared_library.hpp"

#include <dlfcn.h>

namespace loader {

SharedLibrary::SharedLibrary(std::initializer_list<const char*> names, std::string purpose)
    : name_(*names.begin()), purpose_(std::move(purpose)) {
    std::string why;
    for (const char* name : names) {
        // RTLD_NOW binds undefined functions here, so a library with unmet ones fails now and the
        // next name gets its turn.
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) return;
        // Keeps the first name's error, because name_ in the message is that name too.
        if (why.empty()) {
            const char* error = dlerror();
            why = error != nullptr ? error : "not found";
        }
    }
    // dlerror's text starts with the name again: "libfoo.so.1: cannot open
    // shared object file: No such file or directory".
    const std::string prefix = name_ + ": ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    throw MissingLibrary("cannot load " + name_ + " (" + purpose_ + "): " + why);
}

void* SharedLibrary::Symbol(const char* function) const {
    dlerror();
    void* address = dlsym(handle_, function);
    // A null address counts as missing, so callers never receive one.
    if (address == nullptr)
        throw MissingLibrary("cannot load " + name_ + " (" + purpose_ + "): it has no " + function +
                             "; a newer version is needed");
    return address;
}

}  // namespace loader
