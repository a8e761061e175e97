# OpenMP pragmas compiled by the C++ compiler, run by LLVM's OpenMP runtime
# (libomp) rather than GCC's libgomp: libgomp deadlocks in a child process
# forked after the parent has run a parallel region, which multiprocessing's
# default start method on Linux does.  libomp implements the GOMP entry
# points that GCC emits, and reinitialises itself in a forked child.
file(GLOB qel_llvm_lib_dirs LIST_DIRECTORIES true "/usr/lib/llvm-*/lib")
find_library(QEL_LIBOMP
  NAMES omp libomp.so.5
  HINTS ${qel_llvm_lib_dirs}
  PATHS /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib /usr/local/lib)
if(NOT QEL_LIBOMP)
  message(FATAL_ERROR "LLVM's OpenMP runtime is needed to build qel (Debian: apt-get install libomp-dev)")
endif()
message(STATUS "OpenMP runtime: ${QEL_LIBOMP}")

add_library(qel_openmp INTERFACE)
target_compile_options(qel_openmp INTERFACE -fopenmp)
target_link_libraries(qel_openmp INTERFACE "${QEL_LIBOMP}")
