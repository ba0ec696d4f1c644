# What `cmake --install` puts under the prefix, and the .deb that CPack makes of it (cpack in
# the build folder; scripts/package makes it and tries it):
#
#   bin/                          loader, scroller, radplay, opl2render, radbuild, advert
#   lib/bbsads/                   bbsads_video.so, the video encoder, where it is built
#   share/bbsads/                 tune.rad; dos/ LOADER.COM, SCROLLER.COM and RADPLAY.COM where
#                                 they are built; web/ the built web page where scripts/web has
#                                 built it (BBSADS_WEB_PAGE), for advert --web
#   share/man/man1/               a man page for each program
#   share/bash-completion/completions/   each program's completion
#   share/doc/bbsads/             the README, the advert file's description and the score's
#
# The programs find the video module and the web page from their own folder (CMakeLists.txt),
# so the tree works from any prefix. The web page is the component "web", which a build tree's
# page may not be current with (`cmake --install build --component programs` leaves it out);
# everything else is "programs".
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

install(TARGETS ${BBSADS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET bbsads_video)
  install(TARGETS bbsads_video LIBRARY DESTINATION ${BBSADS_LIB_DIR})
endif()
install(FILES ${CMAKE_BINARY_DIR}/bin/tune.rad DESTINATION ${BBSADS_DATA_DIR})
if(TARGET dos_coms)
  install(FILES ${CMAKE_BINARY_DIR}/dos/LOADER.COM ${CMAKE_BINARY_DIR}/dos/SCROLLER.COM
                ${CMAKE_BINARY_DIR}/dos/RADPLAY.COM DESTINATION ${BBSADS_DATA_DIR}/dos)
endif()
# The page is built apart, with Emscripten (scripts/web), where advert looks for it in a build
# tree: build-web/site beside the build folder.
set(BBSADS_WEB_PAGE ${CMAKE_BINARY_DIR}/../build-web/site CACHE PATH
    "The built web page to install for advert --web (installed when it is there)")
install(DIRECTORY ${BBSADS_WEB_PAGE}/ DESTINATION ${BBSADS_DATA_DIR}/web COMPONENT web OPTIONAL
        PATTERN ".*" EXCLUDE)
foreach(program ${BBSADS_PROGRAMS})
  install(FILES ${CMAKE_BINARY_DIR}/share/man/man1/${program}.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/share/bash-completion/completions/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
install(FILES README.md docs/advert.md docs/tune.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb: its dependencies are what dpkg-shlibdeps finds the programs and the video module
# linked with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bbsads)
set(CPACK_PACKAGE_VENDOR "bbsads")
set(CPACK_PACKAGE_CONTACT "bbsads <bbsads@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "a bulletin board's DOS advertisements, loader and scroller, on an emulated PC")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Two small full-screen advertisement programs of a dial-up bulletin board, as they ran\n"
       "under MS-DOS on a VGA PC with an AdLib card, re-created on an emulated PC: loader, a\n"
       "turning figure of shaded balls with FM music, and scroller, a big shaded font\n"
       "scrolling through a band. With radplay (a RAD module player), opl2render (OPL2\n"
       "register captures to WAV), radbuild (a text score to a RAD module) and advert, which\n"
       "makes a board's own programs, web page, video and text for callers from one advert\n"
       "file.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
