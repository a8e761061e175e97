/*
 * Fills copies of the two templates by plain text search, so the shared constants stay unchanged,
 * then joins them.
 */
#include "library_error.hpp"

#include <iomanip>
#include <sstream>

namespace qel {
namespace {

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    // Resuming past the inserted text keeps a replacement that contains `what` from being expanded
    // again; `what` must not be empty.
    for (std::string::size_type pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size())) {
        text.replace(pos, what.size(), with);
    }
}

}  // namespace

std::string library_error_message(const LibraryErrorText& text, const char* type_word, double value) {
    std::ostringstream formatted;
    // At 17 digits 0.1 reads 0.10000000000000001.
    formatted << std::setprecision(17) << value;

    std::string function(text.function);
    replace_all(function, "%1%", type_word);
    std::string message(text.message);
    replace_all(message, "%1%", formatted.str());
    return "Error in function " + function + ": " + message;
}

}  // namespace qel
