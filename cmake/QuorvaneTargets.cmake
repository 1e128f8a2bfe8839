# Shared compile settings and the helper that turns one source directory into
# one library target.

add_library(qv_options INTERFACE)
target_include_directories(qv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(qv_options INTERFACE
  -Wall -Wextra
  # Float results must not depend on whether the compiler fused a multiply-add.
  -ffp-contract=off
  -fno-fast-math)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's own
  # concatenation (-Wrestrict): a compiler fault, kept as a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(qv_options INTERFACE -Wno-error=restrict)
  endif()
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qv_options INTERFACE QV_SANITIZE=1)
endif()

find_package(Threads REQUIRED)

# qv_add_library(<target> <dir> [DEPS <targets>...])
# Builds every .cpp of <dir> (not recursive) into a static library. A
# directory that has no sources yet gives an interface library, so the
# dependency graph stays the same while the code grows.
function(qv_add_library target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC qv_options ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE qv_options ${ARG_DEPS})
  endif()
endfunction()
