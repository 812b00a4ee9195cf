# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): the Depends field,
# from dpkg-shlibdeps over every ELF in the package, plus what the program needs but does not link.
#
# CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the first part, but it also writes a postinst
# and a postrm that call ldconfig for any shared object under /usr/lib, although ours are private
# to the program's folder, which ldconfig never reads.
find_program(TOVRA_SHLIBDEPS dpkg-shlibdeps REQUIRED)
set(_stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_stage}/*")
set(_elfs)
foreach(f IN LISTS _files)
  if(NOT IS_SYMLINK "${f}")
    file(READ "${f}" _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
      list(APPEND _elfs "${f}")
    endif()
  endif()
endforeach()
if(NOT _elfs)
  message(FATAL_ERROR "Depends: no ELF file among the staged files in ${_stage}")
endif()
# dpkg-shlibdeps wants a debian/control in the folder it runs in.
set(_work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${_work}")
file(MAKE_DIRECTORY "${_work}/debian")
file(WRITE "${_work}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${TOVRA_SHLIBDEPS} --ignore-missing-info -O ${_elfs}
                WORKING_DIRECTORY "${_work}" OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_work}")
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "shlibs:Depends=")
  message(FATAL_ERROR "Depends: dpkg-shlibdeps failed: ${_err}")
endif()
string(REGEX REPLACE "^.*shlibs:Depends=" "" _depends "${_out}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_depends}, ${CPACK_TOVRA_EXTRA_DEPENDS}")
