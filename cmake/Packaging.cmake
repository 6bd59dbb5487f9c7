# Installation layout and the Debian package (`./mercalo package`, i.e. cpack).
# Each program's own CMakeLists installs its target; this file installs the
# shared files and configures CPack.
include(GNUInstallDirs)

set(MERCALO_MAINTAINER "Mercalo developers <mercalo@example.org>" CACHE STRING "Maintainer of the Debian package")
set(MERCALO_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")
set(MERCALO_DATA_DEST ${CMAKE_INSTALL_DATADIR}/mercalo)

install(DIRECTORY resources/Relatorios resources/schema DESTINATION ${MERCALO_DATA_DEST})
install(FILES packaging/mercalo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/mercalo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mercalo)

# Man pages and the Debian changelog, gzipped without time stamps (reproducible).
set(MERCALO_PKG_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${MERCALO_PKG_OUT})
set(MERCALO_PKG_GZ)
function(mercalo_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${input} > ${output}
    DEPENDS ${input} VERBATIM)
  set(MERCALO_PKG_GZ ${MERCALO_PKG_GZ} ${output} PARENT_SCOPE)
endfunction()

file(GLOB MERCALO_MAN_PAGES ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
foreach(page ${MERCALO_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${page} ${MERCALO_PKG_OUT}/${name} @ONLY)
  mercalo_gzip(${MERCALO_PKG_OUT}/${name} ${MERCALO_PKG_OUT}/${name}.gz)
  install(FILES ${MERCALO_PKG_OUT}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(packaging/changelog.Debian.in ${MERCALO_PKG_OUT}/changelog.Debian @ONLY)
mercalo_gzip(${MERCALO_PKG_OUT}/changelog.Debian ${MERCALO_PKG_OUT}/changelog.Debian.gz)
install(FILES ${MERCALO_PKG_OUT}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mercalo)
add_custom_target(mercalo_packaging_files ALL DEPENDS ${MERCALO_PKG_GZ})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mercalo)
set(CPACK_PACKAGE_VENDOR "Mercalo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sales, cash register and point of sale for small shops")
# The synopsis comes from the summary above; this is the long text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mercalo runs a shop's counter and back office: point of sale by barcode,
cash sessions, SAT fiscal coupons, products and stock, customers and
suppliers, purchase invoices, payables, store credit and reports. All data
lives in one MySQL or MariaDB server shared by the workstations.")
set(CPACK_PACKAGE_CONTACT "${MERCALO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MERCALO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MERCALO_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Libraries the programs link: computed by dpkg-shlibdeps. The Qt MySQL driver
# is a plugin loaded at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-mysql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mariadb-server | default-mysql-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)
