# Installing Tovra2 as a desktop program, and its Debian package (cpack -G DEB; scripts/package.sh
# builds it and runs the checkers over it).
include(GNUInstallDirs)

set(TOVRA_PACKAGE_MAINTAINER "Tovra2 maintainers <maintainers@users.noreply.c-seed-816cb8e9.example>"
    CACHE STRING "The Maintainer field of the Debian package")
# Where the project lives on the web: the software centres show the screenshot from there.
set(TOVRA_HOMEPAGE "https://tovra2.example" CACHE STRING "The project's web address")
set(TOVRA_SCREENSHOT_URL "${TOVRA_HOMEPAGE}/docs/screenshot-archives.png"
    CACHE STRING "The web address of docs/screenshot-archives.png, for the AppStream entry")
set(TOVRA_APPSTREAM_ID "example.tovra2.Tovra2" CACHE STRING "The AppStream component id (reverse DNS)")

set(_res ${CMAKE_SOURCE_DIR}/src/app/resources)
set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_out})

# The program finds its archiver libraries and its help in its own folder, so all of them sit
# together in a private folder; lib/<package> is where Debian keeps a package's own programs
# (not the multiarch library folder, which is for libraries others link).
set(TOVRA_INSTALL_PROGDIR lib/tovra2)
# No run path is installed (CMake drops the build tree's on install): the system libraries come
# from the loader's search, ours from the program's own folder.
install(TARGETS ${TOVRA_KIND_LIBRARIES} LIBRARY DESTINATION ${TOVRA_INSTALL_PROGDIR})
if(TOVRA_GUI)
  # Both program files, side by side: Tovra2 starts the window program from its own folder.
  install(TARGETS Tovra2 Tovra2-window RUNTIME DESTINATION ${TOVRA_INSTALL_PROGDIR})
  # The help and the desktop entry as the build wrote them from the kind table (src/app).
  install(FILES ${TOVRA_BIN_DIR}/Tovra2.html DESTINATION ${TOVRA_INSTALL_PROGDIR})
  # bin/tovra2 is a relative link, so the unpacked tree works wherever it is.
  file(RELATIVE_PATH _target /p/${CMAKE_INSTALL_BINDIR} /p/${TOVRA_INSTALL_PROGDIR}/Tovra2)
  file(CREATE_LINK ${_target} ${_out}/tovra2 SYMBOLIC)
  install(FILES ${_out}/tovra2 DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${TOVRA_BIN_DIR}/tovra2.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The file managers' 「ここに解凍」: each offers the program's two extraction commands for the kinds'
  # MIME types through files of its own format, written from the kind table like the desktop entry.
  set(_fm ${_pkg}/filemanager)
  set(TOVRA_FILE_MANAGER_FILES
      "tovra2-extract.desktop.in|${CMAKE_INSTALL_DATADIR}/kio/servicemenus|tovra2-extract.desktop"
      "tovra2-extract-here.fma.in|${CMAKE_INSTALL_DATADIR}/file-manager/actions|tovra2-extract-here.desktop"
      "tovra2-extract-to-folder.fma.in|${CMAKE_INSTALL_DATADIR}/file-manager/actions|tovra2-extract-to-folder.desktop"
      "tovra2-extract-here.nemo_action.in|${CMAKE_INSTALL_DATADIR}/nemo/actions|tovra2-extract-here.nemo_action"
      "tovra2-extract-to-folder.nemo_action.in|${CMAKE_INSTALL_DATADIR}/nemo/actions|tovra2-extract-to-folder.nemo_action")
  foreach(_entry IN LISTS TOVRA_FILE_MANAGER_FILES)
    string(REPLACE "|" ";" _parts "${_entry}")
    list(GET _parts 0 _template)
    list(GET _parts 1 _dest)
    list(GET _parts 2 _name)
    file(MAKE_DIRECTORY ${_out}/${_dest})
    tovra_kind_text(${_fm}/${_template} ${_out}/${_dest}/${_name})
    install(FILES ${_out}/${_dest}/${_name} DESTINATION ${_dest})
  endforeach()
  # Thunar's archive plugin runs <desktop entry's name>.tap from its folder under libexec (Debian's
  # thunar-archive-plugin: /usr/libexec/thunar-archive-plugin); the kinds come from the desktop entry.
  install(PROGRAMS ${_fm}/tovra2.tap DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/thunar-archive-plugin)
  install(FILES ${_res}/icons/tovra2.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Rendered once from the SVG with rsvg-convert -w N -h N.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${_res}/hicolor/tovra2-${size}.png RENAME tovra2.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # CMake's values first, then the kinds. AppStream finds a component by its file name, which is
  # its id.
  configure_file(${_res}/tovra2.metainfo.xml.in ${_out}/tovra2.metainfo.xml.in @ONLY)
  tovra_kind_text(${_out}/tovra2.metainfo.xml.in ${_out}/${TOVRA_APPSTREAM_ID}.metainfo.xml)
  install(FILES ${_out}/${TOVRA_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Debian wants the changelog and the manual page compressed with gzip -9n (no name, no time),
  # so the package is the same from every build.
  find_program(TOVRA_GZIP gzip REQUIRED)
  configure_file(${_pkg}/changelog.in ${_out}/changelog @ONLY)
  execute_process(COMMAND ${TOVRA_GZIP} -9n -c ${_out}/changelog OUTPUT_FILE ${_out}/changelog.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  # The manual page names the libraries of the kind table, so it is written at build time.
  tovra_kind_text(${_pkg}/tovra2.1.in ${_out}/tovra2.1)
  add_custom_command(OUTPUT ${_out}/tovra2.1.gz
    COMMAND ${TOVRA_GZIP} -9n -k -f ${_out}/tovra2.1
    DEPENDS ${_out}/tovra2.1 VERBATIM)
  add_custom_target(tovra_man_page ALL DEPENDS ${_out}/tovra2.1.gz)
  install(FILES ${_out}/tovra2.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_pkg}/copyright ${_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tovra2)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovra2 maintainers")
set(CPACK_PACKAGE_CONTACT ${TOVRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOVRA_HOMEPAGE})
# The libraries the ELF files link, found once they are staged (no ldconfig call comes with it);
# and Qt's own Japanese texts (the buttons of its dialogs), which the program loads by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${_pkg}/Depends.cmake)
set(CPACK_TOVRA_EXTRA_DEPENDS qt6-translations-l10n)
# The window's lists ask for a Japanese Gothic font by name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first line is the synopsis; CPack indents the rest and turns empty lines into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
archive extractor for LZH, ZIP, CAB and ARJ / 書庫の一覧と解凍
Tovra2 lists and extracts LZH, ZIP, CAB and ARJ archives dropped onto its
window. It is made for old Japanese archives: Shift-JIS file names come out
right, nothing is written outside the chosen folder and no file is left
half-written. Entries can be viewed as text, printed, and deleted from LZH
archives.

トヴラ２は、ウィンドウにドロップした LZH・ZIP・CAB・ARJ 書庫の中身を
一覧し、解凍するツールです。Shift-JIS のファイル名も正しく表示し、選んだ
フォルダの外には何も書かず、書きかけのファイルを残しません。]=])
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
include(CPack)
