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

// The quadrature's refusal of a bound that is not a number, which is what a
// NaN point or probability has always raised in cdf and ppf.
constexpr LibraryErrorText insensible_integration_bounds{
    "tanh_sinh<%1%>::integrate", "The domain of integration is not sensible; please check the bounds."};
constexpr const char* double_type_word = "double";

template <class Error>
[[noreturn]] void raise_library_error(const LibraryErrorText& text, const char* type_word, double value) {
    boost::throw_exception(Error(library_error_message(text, type_word, value)));
}

}  // namespace qel
