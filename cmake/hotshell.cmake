# Shared compile settings for our own targets.
include(GNUInstallDirs)
# Public headers install under include/hotshell, keeping their src/ paths ("app/client.h").
set(HS_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/hotshell)
add_library(hs_warnings INTERFACE)
target_compile_options(hs_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
# Errors only where we choose the compiler (tests and CI): a user's newer or older compiler may warn
# where ours does not, and that must not break their build.
if(HS_WERROR)
  target_compile_options(hs_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives on coroutine frames and std::variant moves.
  target_compile_options(hs_warnings INTERFACE -Wno-maybe-uninitialized)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O2/-O3 warns inside libstdc++ on `"text" + std::string` (a known false positive).
    target_compile_options(hs_warnings INTERFACE -Wno-restrict)
  endif()
endif()

# HS_SANITIZER_FLAGS also go to the embed sample's build, which links our instrumented libraries.
set(HS_SANITIZER_FLAGS "")
if(HS_SANITIZE STREQUAL "thread")
  set(HS_SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(${HS_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${HS_SANITIZER_FLAGS})
elseif(HS_SANITIZE)
  set(HS_SANITIZER_FLAGS -fsanitize=address,undefined)
  add_compile_options(${HS_SANITIZER_FLAGS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(${HS_SANITIZER_FLAGS})
endif()

# hs_library(<name> DEPS ... [PRIVATE_DEPS ...]): one library per src/ folder, made of every .cpp in
# it (subfolders included, except those that are targets of their own, like the platform rooms);
# DEPS are its layer edges. scripts/check_includes.py reads the hs_* DEPS from these calls.
function(hs_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(other IN LISTS own_targets)
    get_filename_component(other_dir ${other} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${other_dir}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<INSTALL_INTERFACE:${HS_INSTALL_INCLUDEDIR}>)
    # Our warning flags stay ours: a game that links the installed libraries does not inherit them.
    target_link_libraries(${name} PUBLIC ${ARG_DEPS}
      PRIVATE $<BUILD_INTERFACE:hs_warnings> ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<INSTALL_INTERFACE:${HS_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  install(TARGETS ${name} EXPORT hotshellTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
