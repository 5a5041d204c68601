# Install rules and the files clients find the library by: the public header, the shared
# library, a CMake package with the imported target QDDebugApi::QDDebugApi and, on POSIX, the
# pkg-config file QDDebugApi.pc. Nothing of the tests or examples is installed.
#
#   POSIX: include/QDDebugApi.h, lib/libQDDebugApi.so -> .so.1 -> .so.1.0.0 (SOVERSION = major),
#          and include/QDDebugApi/posix_host.h, the VARIANT layout a host module speaks
#   Win32: include/QDDebugApi.h, bin/QDDebugApi.dll, lib/libQDDebugApi.dll.a (dlltool, for mingw)
#          and lib/QDDebugApi.lib (for the platform's own compiler and linker)
#   both:  <libdir>/cmake/QDDebugApi/QDDebugApiConfig.cmake, QDDebugApiConfigVersion.cmake,
#          and the companion tool bin/qddiag (bin/qddiag.exe)
#
# Components: Runtime (the shared library or DLL) and Development (everything else).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QDDebugApi)

install(FILES ${PROJECT_SOURCE_DIR}/include/QDDebugApi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

if(WIN32)
  # The DLL only: install(TARGETS) would also install the linker's own import library, whose
  # stdcall names are wrong. Clients link the dlltool one, which keeps its usual name.
  install(FILES $<TARGET_FILE:QDDebugApi>
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES ${QD_IMPLIB} ${QD_MSVC_IMPLIB}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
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

  # The .pc names its prefix, so it is written at install time, when the prefix is known
  # (cmake --install --prefix P).
  install(CODE "
    set(QD_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/QDDebugApi.pc.in\"
      \"${PROJECT_BINARY_DIR}/pkgconfig/QDDebugApi.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
      TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/QDDebugApi.pc\")
    " COMPONENT Development)
endif()

# The companion tool for the profile and the log, beside the library (on Win32 beside the DLL).
install(TARGETS qddiag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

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
