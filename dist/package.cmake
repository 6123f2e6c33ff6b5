# The .deb: `cmake --build DIR --target package` (scripts/package.sh) packs what the install
# rules put under /usr. Shared-library dependencies are computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bleconf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BLECONF_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "configuration tool for Bluetooth LE serial modules")
set(CPACK_PACKAGE_DESCRIPTION
  "bleconf configures a Bluetooth Low Energy serial module attached through a
USB-to-serial adapter: its name, its MAC address and its iBeacon identity,
sent as AT command lines, with the module's answers shown in a log. The
values entered are kept from one run to the next.
.
bleconf-sim plays such a module on a pseudo terminal, for trying the tool
without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its display plugins at run time, and bleconf-cli and bleconf-station load libpq
# when they open a PostgreSQL pool (station/pool/libpq_loaded.cpp), so no library link names
# either; a Chinese window needs a CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
