#pragma once
// The Python side of the OMP_NUM_THREADS check: called first thing when a
// module that uses the OpenMP runtime is imported, it warns once per
// process (the first import removes the bad value, so a later one finds
// none).

#include <string>

#include <pybind11/pybind11.h>

#include "../parallel/thread_setting.hpp"

namespace qel::bindings {

inline void warn_of_malformed_thread_setting() {
    const std::optional<RemovedThreadSetting> removed = remove_malformed_thread_setting();
    if (!removed) {
        return;
    }
    const std::string message = "OMP_NUM_THREADS='" + removed->value + "' is not a number of threads from 1 to " +
                                std::to_string(thread_ceiling()) + "; qel ignores it and uses its default, " +
                                std::to_string(removed->threads) + " threads";
    // Attributed to the import statement: past the import machinery's own
    // frames, which the warning's stack level would otherwise count.
    namespace py = pybind11;
    int level = 1;
    for (py::object frame = py::module_::import("sys").attr("_getframe")(0); !frame.is_none();
         frame = frame.attr("f_back"), ++level) {
        if (frame.attr("f_code").attr("co_filename").cast<std::string>().rfind("<frozen importlib", 0) != 0) {
            break;
        }
    }
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), level) < 0) {
        throw py::error_already_set();
    }
}

}  // namespace qel::bindings
