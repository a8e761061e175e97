# OpenMP pragmas compiled by the C++ compiler, run by LLVM's OpenMP runtime
# (libomp) rather than GCC's libgomp: libgomp deadlocks in a child process
# forked after the parent has run a parallel region, which multiprocessing's
# default start method on Linux does.  libomp implements the GOMP entry
# points that GCC emits, and reinitialises itself in a forked child.
#
# The runtime comes from PyPI: the cmeel-libomp package, a build requirement
# and a dependency of the installed module, puts libomp.so in
# site-packages/cmeel.prefix/lib, and the module finds it there through a
# RUNPATH relative to itself.  So installing needs neither root nor a system
# package nor LD_LIBRARY_PATH, and every machine runs the same runtime.  A
# system libomp is not looked for, even where one is installed: a module
# linked to it breaks when the package is removed.
#
# QEL_OPENMP_LIBRARY links another runtime file instead, with its folder as
# the RUNPATH: a system's (Debian: /usr/lib/x86_64-linux-gnu/libomp.so.5), or
# the copy a repaired wheel carries, which a test-only module loaded beside
# that wheel's `qel` must share rather than bring a second runtime.
#
# Either way the link names exactly one runtime, and -fopenmp stays off the
# link line, where GCC would add libgomp beside it.
set(QEL_OPENMP_LIBRARY "" CACHE FILEPATH
  "An OpenMP runtime file to link instead of the one from the cmeel-libomp package")

if(QEL_OPENMP_LIBRARY)
  if(NOT EXISTS "${QEL_OPENMP_LIBRARY}")
    message(FATAL_ERROR "QEL_OPENMP_LIBRARY names no file: ${QEL_OPENMP_LIBRARY}")
  endif()
  set(QEL_LIBOMP "${QEL_OPENMP_LIBRARY}")
  get_filename_component(QEL_OPENMP_RPATH "${QEL_LIBOMP}" DIRECTORY)
else()
  execute_process(
    COMMAND "${Python_EXECUTABLE}" -c
      "import importlib.metadata as m; print(m.distribution('cmeel-libomp').locate_file('cmeel.prefix/lib/libomp.so'))"
    OUTPUT_VARIABLE QEL_LIBOMP
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE qel_libomp_result)
  if(NOT qel_libomp_result EQUAL 0 OR NOT EXISTS "${QEL_LIBOMP}")
    message(FATAL_ERROR "The cmeel-libomp package is needed to build qel (pip install cmeel-libomp), "
      "or QEL_OPENMP_LIBRARY set to an OpenMP runtime file")
  endif()
  # The package's layout, the same in a build environment and an install.
  set(QEL_OPENMP_RPATH "$ORIGIN/cmeel.prefix/lib")
endif()
message(STATUS "OpenMP runtime: ${QEL_LIBOMP} (found at run time through ${QEL_OPENMP_RPATH})")

add_library(qel_openmp INTERFACE)
target_compile_options(qel_openmp INTERFACE -fopenmp)
target_link_libraries(qel_openmp INTERFACE "${QEL_LIBOMP}")
