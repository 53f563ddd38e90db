# The framework as host apps consume it: the shared image with its public headers, a CMake
# package, a pkg-config file and a Debian package of the same install.
#
# Installed layout (under the prefix):
#   lib/libTavrixMobileAds.so.<version>, .so.<major>, .so
#   include/TavrixMobileAds/*.h                 the public headers
#   include/TavrixMobileAds/<path>              the platform headers they include, at their
#                                               source path (platform/foundation/Error.h, ...)
#   lib/cmake/TavrixMobileAds/                  find_package(TavrixMobileAds)
#   lib/pkgconfig/TavrixMobileAds.pc
# Consumers get both include/ and include/TavrixMobileAds/ on their include path, so that
# `#include "TavrixMobileAds/CNSConstants.h"` and the public headers' own
# `#include "platform/foundation/Error.h"` resolve. The build tree mirrors that layout under
# <build>/sdk/include, and every installed header is compiled alone against the mirror.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Headers a host app must reach besides those the public headers include: the host designates
# the main thread and runs the main run loop (which delivers the completion handlers), loads its
# Info.plist into the main bundle, shows its window with the root view controller of its ads, and
# plays the user's touches through the application object (the phone's touch screen here).
set(TVX_HOST_PLATFORM_HEADERS platform/foundation/RunLoop.h platform/foundation/Bundle.h platform/uikit/Window.h
    platform/uikit/Application.h)

# Every header the roots include with quotes, transitively; paths relative to the source root.
function(tvx_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${header} DIRECTORY)
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
      set(found "")
      foreach(candidate ${dir}/${inc} ${PROJECT_SOURCE_DIR}/include/${inc} ${PROJECT_SOURCE_DIR}/${inc})
        if(EXISTS ${candidate})
          file(REAL_PATH ${candidate} found)
          file(RELATIVE_PATH found ${PROJECT_SOURCE_DIR} ${found})
          break()
        endif()
      endforeach()
      if(NOT found)
        message(FATAL_ERROR "${header} includes \"${inc}\", which is not in the source tree")
      endif()
      list(APPEND todo ${found})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE TVX_PUBLIC_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/include/TavrixMobileAds/*.h)
list(SORT TVX_PUBLIC_HEADERS)
tvx_header_closure(TVX_INSTALLED_HEADERS ${TVX_PUBLIC_HEADERS} ${TVX_HOST_PLATFORM_HEADERS})

set(TVX_SDK_INCLUDE_DIR ${PROJECT_BINARY_DIR}/sdk/include)
set(TVX_HEADER_CHECK_SOURCES)
foreach(header ${TVX_INSTALLED_HEADERS})
  # include/X -> include/X; any other source path P -> include/TavrixMobileAds/P.
  if(header MATCHES "^include/(.*)$")
    set(installed ${CMAKE_MATCH_1})
  else()
    set(installed TavrixMobileAds/${header})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/${header} ${TVX_SDK_INCLUDE_DIR}/${installed} COPYONLY)
  get_filename_component(subdir ${installed} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${subdir})
  # One translation unit per header, holding nothing but that header.
  string(MAKE_C_IDENTIFIER ${installed} stem)
  set(check ${PROJECT_BINARY_DIR}/header_check/${stem}.cpp)
  file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${installed}\"\n")
  list(APPEND TVX_HEADER_CHECK_SOURCES ${check})
endforeach()

target_include_directories(TavrixMobileAds INTERFACE
  $<BUILD_INTERFACE:${TVX_SDK_INCLUDE_DIR}>
  $<BUILD_INTERFACE:${TVX_SDK_INCLUDE_DIR}/TavrixMobileAds>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/TavrixMobileAds>)

# Each installed header compiles alone, seeing only the installed layout (not the source tree).
add_library(tvx_header_check OBJECT ${TVX_HEADER_CHECK_SOURCES})
target_include_directories(tvx_header_check PRIVATE ${TVX_SDK_INCLUDE_DIR} ${TVX_SDK_INCLUDE_DIR}/TavrixMobileAds)

set_target_properties(TavrixMobileAds PROPERTIES EXPORT_NAME TavrixMobileAds)
install(TARGETS TavrixMobileAds EXPORT TavrixMobileAdsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(TVX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavrixMobileAds)
install(EXPORT TavrixMobileAdsTargets NAMESPACE TavrixMobileAds:: DESTINATION ${TVX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavrixMobileAdsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/TavrixMobileAdsConfig.cmake INSTALL_DESTINATION ${TVX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/TavrixMobileAdsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/TavrixMobileAdsConfig.cmake
              ${PROJECT_BINARY_DIR}/package/TavrixMobileAdsConfigVersion.cmake
        DESTINATION ${TVX_CMAKE_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, so the install stays relocatable.
file(RELATIVE_PATH TVX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/TavrixMobileAds.pc.in ${PROJECT_BINARY_DIR}/package/TavrixMobileAds.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/TavrixMobileAds.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# `cpack` in the build folder makes the Debian package of this install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrixmobileads)
set(CPACK_PACKAGE_VENDOR "Tavrix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "In-app advertising and consent framework (shared library, headers, package files)")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrix Mobile Ads <sdk@tavrix.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
