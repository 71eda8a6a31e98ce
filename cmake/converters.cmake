# How a program of this tree is added: its library, its main, its version, its install
# and its manual page, written once for every converter.

# add_manual(NAME): man/NAME.1, installed compressed as Debian has it: gzip -9n, which
# leaves the name and time stamp out, so that a page's bytes depend on its text alone.
# A program without a page gets none.
function(add_manual name)
  set(page ${CMAKE_SOURCE_DIR}/man/${name}.1)
  if(NOT EXISTS ${page})
    return()
  endif()
  find_program(GZIP gzip REQUIRED)
  set(copy ${CMAKE_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
                     COMMAND ${GZIP} -9nf ${copy}
                     DEPENDS ${page} VERBATIM)
  add_custom_target(${name}_manual ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# add_converter(NAME SOURCES ...): NAME_lib, a static library of all the program's code
# but main.cpp (the tests link it), over common_lib and with the version defined; NAME,
# the program built from main.cpp in this folder, installed with its manual page.
function(add_converter name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  add_library(${name}_lib STATIC ${arg_SOURCES})
  target_include_directories(${name}_lib PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_lib PUBLIC common_lib)
  target_compile_definitions(${name}_lib PRIVATE CONVERTERS_VERSION="${PROJECT_VERSION}")
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_lib)
  # The converters carry the few parts of the C++ run-time library they use, so that
  # they load nothing beyond the C library and start as small as a C program.
  if(NOT SANITIZE AND NOT FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_manual(${name})
endfunction()
