#pragma once
// Errors raised on behalf of the numerical library, worded exactly as the
// library words them, so that callers cannot tell whether a check was made
// by the library or by us ahead of it.

#include <string>

#include <boost/throw_exception.hpp>

namespace qel {

// A library error as data: the raising function (with %1% standing for the
// type word) and the message (with %1% standing for the offending value).
struct LibraryErrorText {
    const char* function;
    const char* message;
};

// "Error in function " + function + ": " + message, with %1% replaced by
// `type_word` in the function and by `value` at 17 significant digits in
// the message, as the library formats a double.
std::string library_error_message(const LibraryErrorText& text, const char* type_word, double value);

// The type words the library puts in its function names: its default
// evaluation promotes double to long double.
constexpr const char* double_type_word = "double";
constexpr const char* default_type_word = "long double";

// K1's refusals of z < 0 and z = 0, checked ahead of the library in
// bessel_k1, in the words of its default evaluation, whatever the version
// of the library and the width of long double on this platform.
constexpr LibraryErrorText bessel_negative_argument{
    "boost::math::bessel_kn<%1%>(%1%,%1%)",
    "Got x = %1%, but argument x must be non-negative, complex number result not supported."};
constexpr LibraryErrorText bessel_zero_argument{
    "boost::math::bessel_kn<%1%>(%1%,%1%)",
    "Got x = %1%, but argument x must be positive, complex number result not supported."};

// The quadrature's refusal of a bound that is not a number, which is what a
// NaN point or probability raises in cdf and ppf.
constexpr LibraryErrorText insensible_integration_bounds{
    "tanh_sinh<%1%>::integrate", "The domain of integration is not sensible; please check the bounds."};

template <class Error>
[[noreturn]] void raise_library_error(const LibraryErrorText& text, const char* type_word, double value) {
    boost::throw_exception(Error(library_error_message(text, type_word, value)));
}

}  // namespace qel
