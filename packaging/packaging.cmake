# Installing Norvex as a desktop application, and its Debian package.
#
#   cmake --install build --prefix /usr/local     the app, its launcher, icons and AppStream data
#   cmake --install build --prefix P --component automation
#                                                 also norvex-automation (end-to-end tests only)
#   cpack --config build/CPackConfig.cmake        build/norvex_<version>_<arch>.deb (make package)
#
# Only the shipped `norvex` is ever installed by default or packaged: the automation-enabled build
# lets WebKitWebDriver drive the window and reads test hooks from the environment.
if(NOT NORVEX_SHELL OR NORVEX_FUZZ)
  return()
endif()

include(GNUInstallDirs)

set(NORVEX_APP_ID com.quendry.norvex)
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ICON_SOURCE ${PROJECT_SOURCE_DIR}/page/assets/logo-icon.svg)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ICON_SIZES 16 22 24 32 48 64 128 256 512)

# The theme's PNG sizes, drawn from the page's own artwork at build time.
find_program(RSVG_CONVERT rsvg-convert)
find_program(MAGICK_CONVERT NAMES convert-im6.q16 convert)
if(NOT RSVG_CONVERT AND NOT MAGICK_CONVERT)
  message(FATAL_ERROR "rsvg-convert (librsvg2-bin) or ImageMagick is needed to draw the icons: "
                      "run scripts/setup.sh first")
endif()
set(ICON_FILES "")
foreach(size ${ICON_SIZES})
  set(png ${ICON_DIR}/${size}x${size}/apps/${NORVEX_APP_ID}.png)
  if(RSVG_CONVERT)
    set(draw ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${ICON_SOURCE})
  else()
    # Drawn large and scaled down, so small sizes stay sharp; the tile's corners stay transparent.
    set(draw ${MAGICK_CONVERT} -background none -density 768 ${ICON_SOURCE} -resize ${size}x${size}
             PNG32:${png})
  endif()
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}/${size}x${size}/apps
    COMMAND ${draw}
    DEPENDS ${ICON_SOURCE}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND ICON_FILES ${png})
endforeach()
add_custom_target(norvex_icons ALL DEPENDS ${ICON_FILES})

# What a user gets.
install(TARGETS norvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS norvex-web-process LIBRARY DESTINATION ${NORVEX_WEB_PROCESS_INSTALL_DIR})
install(FILES ${PACKAGING_DIR}/${NORVEX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGING_DIR}/${NORVEX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${NORVEX_APP_ID}.svg)

# The end-to-end journey test drives an installed tree; it asks for this component explicitly.
if(TARGET norvex-automation)
  install(TARGETS norvex-automation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT automation EXCLUDE_FROM_ALL)
endif()

# Checks of the launcher and the AppStream data, when the validators are installed.
if(NORVEX_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  if(DESKTOP_FILE_VALIDATE)
    add_test(NAME packaging_desktop_file
             COMMAND ${DESKTOP_FILE_VALIDATE} ${PACKAGING_DIR}/${NORVEX_APP_ID}.desktop)
  endif()
  if(APPSTREAMCLI)
    add_test(NAME packaging_metainfo COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                                             ${PACKAGING_DIR}/${NORVEX_APP_ID}.metainfo.xml)
  endif()
endif()

# The Debian package: `make package`, or cpack in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR Quendry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT Quendry)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Norvex — testo grezzo in Markdown strutturato tramite le API delle principali AI")
set(CPACK_PACKAGE_DESCRIPTION
    "Norvex trasforma appunti, dettature ed e-mail lunghe in un documento Markdown ben organizzato
tramite il servizio di intelligenza artificiale che scegli (OpenAI, Anthropic, Gemini, Azure
OpenAI, un server Ollama locale e altri). Mostra la risposta in tempo reale e tiene uno storico
locale con ricerca ed esportazione. Le chiavi API restano nel portachiavi di sistema.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries the binary links, as dpkg-shlibdeps finds them, and libcurl, which the
# binary opens on its first request instead (7.85 brought CURLOPT_PROTOCOLS_STR).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# API keys live in a Secret Service; without one the app says so and cannot keep keys.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
