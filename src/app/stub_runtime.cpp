// The stub's own versions of a few of the C++ run-time's internal functions.
//
// The stub travels with every patch, so it stays small. GCC's library
// (libstdc++) raises its errors for impossible sizes and indices through
// functions in namespace std (declared in <bits/functexcept.h>), and ends an
// uncaught exception through __gnu_cxx::__verbose_terminate_handler. Its own
// versions bring in the demangler (some 45 KiB: the handler prints the
// exception's type name) and build std::logic_error texts through a second
// string implementation (another 35 KiB). Defining them in the program makes
// the linker take these instead.
//
// Nothing reaches terminate here (every event runs through the last-chance
// report), so a plain abort does. Running out of memory, and sizes too large
// to allocate, still raise std::bad_alloc, which the last-chance report shows;
// the raisers for broken indices and logic cannot happen in working code and
// abort.
//
// These names and signatures are the library's internals, not a promise. The
// checks below fail the compilation where the library declares them
// otherwise, and the image check after linking (cmake/stub-runtime-check.cmake)
// fails the build where the library's own versions are linked in anyway. Then
// drop this file, or adapt it to the library's new names.
//
// Built into the Windows stub only, never into the libraries the tests link.
#include <cstdlib>
#include <exception>
#include <new>
#include <type_traits>

#if !defined(__GLIBCXX__)
#error "stub_runtime.cpp replaces internals of GCC's C++ library (libstdc++), which this toolchain does not use"
#endif
#include <bits/functexcept.h>

namespace stub_runtime_check {
template <class Expected, class Declared>
constexpr bool declared_as(Declared) {
  return std::is_same_v<Expected*, Declared>;
}
using Raiser = void();
using TextRaiser = void(const char*);
using FormatRaiser = void(const char*, ...);
// The compiler names the line that does not hold.
static_assert(declared_as<Raiser>(&__gnu_cxx::__verbose_terminate_handler) &&
                  declared_as<Raiser>(&std::__throw_bad_alloc) &&
                  declared_as<Raiser>(&std::__throw_bad_array_new_length) &&
                  declared_as<Raiser>(&std::__throw_bad_function_call) &&
                  declared_as<TextRaiser>(&std::__throw_length_error) &&
                  declared_as<TextRaiser>(&std::__throw_logic_error) &&
                  declared_as<FormatRaiser>(&std::__throw_out_of_range_fmt),
              "libstdc++ declares a function replaced here otherwise: see stub_runtime.cpp");
}  // namespace stub_runtime_check

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std
