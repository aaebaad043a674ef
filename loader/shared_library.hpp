#pragma once
// A shared library opened at run time, on first use, and its functions.
//
// A table of a library's functions is a struct of pointers, declared from
// an X-macro list so that each pointer has the type of the function it
// stands for (from the library's own header), and filled by name on the
// first call of its accessor:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooApi { FOO_FUNCTIONS(SPEAKER_LOADER_POINTER) };
//   const FooApi& Foo();          // in the header
//   SPEAKER_LOADER_ACCESSOR(Foo, FooApi, FOO_FUNCTIONS, "to read foo files", "libfoo.so.1", "libfoo.so")
//
// Callers then write Foo().foo_open(...), a call through a pointer.
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace loader {

// A library that cannot be opened, or lacks a function: one line naming
// the library and what it was wanted for.
class MissingLibrary : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SharedLibrary {
public:
    // Opens the first of names that loads (the soname first), or throws
    // "cannot load NAME (PURPOSE): WHY"; the library stays loaded for the
    // process's life.
    SharedLibrary(std::initializer_list<const char*> names, std::string purpose);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    void* Symbol(const char* function) const;
    template <class Pointer>
    void Resolve(Pointer& pointer, const char* function) const {
        pointer = reinterpret_cast<Pointer>(Symbol(function));
    }
    const std::string& name() const { return name_; }

private:
    void* handle_ = nullptr;
    std::string name_;
    std::string purpose_;
};

}  // namespace loader

#define SPEAKER_LOADER_POINTER(function) decltype(&::function) function = nullptr;
#define SPEAKER_LOADER_RESOLVE(function) library.Resolve(table.function, #function);
// Defines `const Api& accessor()`: opens the first of the names that loads
// and fills the table once; throws loader::MissingLibrary until it can.
#define SPEAKER_LOADER_ACCESSOR(accessor, Api, FUNCTIONS, purpose, ...)                   \
    const Api& accessor() {                                                               \
        static const Api api = [] {                                                       \
            static const loader::SharedLibrary library({__VA_ARGS__}, purpose);           \
            Api table;                                                                    \
            FUNCTIONS(SPEAKER_LOADER_RESOLVE)                                             \
            return table;                                                                 \
        }();                                                                              \
        return api;                                                                       \
    }
