# Install rules and the files clients find the library by: the public header, the shared
# library, a CMake package with the imported target QDDebugApi::QDDebugApi and, on POSIX, the
# pkg-config file QDDebugApi.pc. Nothing of the tests or examples is installed.
#
#   POSIX: include/QDDebugApi.h, lib/libQDDebugApi.so -> .so.1 -> .so.1.0.0 (SOVERSION = major),
#          and include/QDDebugApi/posix_host.h, the VARIANT layout a host module speaks
#   Win32: include/QDDebugApi.h, bin/QDDebugApi.dll, lib/libQDDebugApi.dll.a (dlltool, for mingw)
#          and lib/QDDebugApi.lib (for the platform's own compiler and linker)
#          and <libdir>/cmake/QDDebugApi/mingw-i686.cmake, the toolchain file the DLL was built
#          with, so that a mingw client builds from the install alone
#          (-DCMAKE_TOOLCHAIN_FILE=P/lib/cmake/QDDebugApi/mingw-i686.cmake)
#   both:  <libdir>/cmake/QDDebugApi/QDDebugApiConfig.cmake, QDDebugApiConfigVersion.cmake,
#          and the companion tool bin/qddiag (bin/qddiag.exe)
#
# The installed library and qddiag are stripped; the debug information of each is kept beside
# it, as the same name with .debug added, to which the stripped file holds a debug link
# (cmake/split-debug.cmake).
#
# Components: Runtime (the shared library or DLL, qddiag, and their .debug files) and
# Development (everything else).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QDDebugApi)

# qd_install_split(<path under the prefix> <objcopy strip option>): the installed binary at that
# path stripped, its debug information beside it.
function(qd_install_split path strip)
  install(CODE "
    set(QD_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(QD_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(QD_STRIP ${strip})
    set(QD_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/split-debug.cmake\")
    " COMPONENT Runtime)
endfunction()

install(FILES ${PROJECT_SOURCE_DIR}/include/QDDebugApi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

if(WIN32)
  # The DLL only: install(TARGETS) would also install the linker's own import library, whose
  # stdcall names are wrong. Clients link the dlltool one, which keeps its usual name.
  install(FILES $<TARGET_FILE:QDDebugApi>
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  qd_install_split(${CMAKE_INSTALL_BINDIR}/QDDebugApi.dll --strip-all)
  install(FILES ${QD_IMPLIB} ${QD_MSVC_IMPLIB}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
    DESTINATION ${QD_INSTALL_CMAKEDIR} COMPONENT Development)
  set(QD_INSTALL_LOCATION ${CMAKE_INSTALL_BINDIR}/QDDebugApi.dll)
  set(QD_INSTALL_IMPLIB ${CMAKE_INSTALL_LIBDIR}/libQDDebugApi.dll.a)
  set(QD_INSTALL_MSVC_IMPLIB ${CMAKE_INSTALL_LIBDIR}/QDDebugApi.lib)
else()
  # On Win32 a host module speaks the system's VARIANT (oleauto.h); only POSIX needs ours.
  install(FILES ${PROJECT_SOURCE_DIR}/include/QDDebugApi/posix_host.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QDDebugApi COMPONENT Development)
  install(TARGETS QDDebugApi
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT Runtime NAMELINK_COMPONENT Development)
  set(QD_INSTALL_LOCATION
    ${CMAKE_INSTALL_LIBDIR}/libQDDebugApi.so.${PROJECT_VERSION})
  set(QD_INSTALL_SONAME libQDDebugApi.so.${PROJECT_VERSION_MAJOR})
  qd_install_split(${QD_INSTALL_LOCATION} --strip-unneeded)

  # The .pc finds its prefix from where it lies (pkg-config's pcfiledir), so that an installed
  # tree may be moved as a whole.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    message(FATAL_ERROR "QDDebugApi.pc: CMAKE_INSTALL_LIBDIR must lie under the prefix")
  endif()
  file(RELATIVE_PATH QD_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" QD_PC_TO_PREFIX "${QD_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/QDDebugApi.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/QDDebugApi.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/QDDebugApi.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endif()

# The companion tool for the profile and the log, beside the library (on Win32 beside the DLL).
install(TARGETS qddiag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
qd_install_split(${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:qddiag> --strip-all)

set(QD_PACKAGE_PATHS CMAKE_INSTALL_INCLUDEDIR QD_INSTALL_LOCATION)
set(QD_PACKAGE_PLATFORM POSIX)
if(WIN32)
  list(APPEND QD_PACKAGE_PATHS QD_INSTALL_IMPLIB QD_INSTALL_MSVC_IMPLIB)
  set(QD_PACKAGE_PLATFORM Win32)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QDDebugApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/QDDebugApiConfig.cmake
  INSTALL_DESTINATION ${QD_INSTALL_CMAKEDIR}
  PATH_VARS ${QD_PACKAGE_PATHS})
# Same major version, same pointer size: a 64-bit client never picks up the 32-bit DLL.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/QDDebugApiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/QDDebugApiConfig.cmake
  ${PROJECT_BINARY_DIR}/package/QDDebugApiConfigVersion.cmake
  DESTINATION ${QD_INSTALL_CMAKEDIR} COMPONENT Development)
