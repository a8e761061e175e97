# Boost.Math comes from the boost-headers wheel, pinned in pyproject.toml, so
# the build is the same on every Debian release whatever Boost it ships.
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import boost_headers; print(boost_headers.get_include())"
  OUTPUT_VARIABLE QEL_BOOST_INCLUDE
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE qel_boost_result)
if(NOT qel_boost_result EQUAL 0 OR NOT EXISTS "${QEL_BOOST_INCLUDE}/boost/version.hpp")
  message(FATAL_ERROR "The boost-headers package is needed to build qel (pip install boost-headers)")
endif()

file(STRINGS "${QEL_BOOST_INCLUDE}/boost/version.hpp" qel_boost_version_line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE "^#define BOOST_VERSION ([0-9]+).*" "\\1" QEL_BOOST_VERSION "${qel_boost_version_line}")
# Older tanh_sinh mishandles the left end of the interval.
if(QEL_BOOST_VERSION LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or newer is needed, found ${QEL_BOOST_VERSION} in ${QEL_BOOST_INCLUDE}")
endif()

add_library(qel_boost_math INTERFACE)
target_include_directories(qel_boost_math SYSTEM INTERFACE "${QEL_BOOST_INCLUDE}")
