# Installation and packages.
#
#   cmake --install BUILD [--prefix DIR] [--component sdk|programs]
#   cpack --config BUILD/CPackConfig.cmake -G DEB     (run in the folder the packages go to)
#
# Component "sdk": the SDK and the base libraries it needs (each with its SONAME), the public
# headers under include/TarnInstrumentSDK64uvc19 (with the base library's headers they include),
# the CMake package TarnInstrumentSDK64uvc19 (one imported target for programs to link,
# TarnInstrumentSDK64uvc19::TarnInstrumentSDK64uvc19) and the pkg-config module of the same name.
# Component "programs": every program of the list below that this build has, with the shared
# libraries only they use.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(sdk_package TarnInstrumentSDK64uvc19)
set(sdk_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/${sdk_package})
set(sdk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${sdk_package})

# The SDK and every shared library it loads, in dependency order.
set(sdk_libraries
    PlatformFramework PlatformFrameworkWidgets
    CalderHostLinkProto CalderHostLink CalderDLL64uvc19
    TarnInstrumentSDK64uvc19)
# Shared libraries that only the programs load.
set(program_libraries OrrinSchemaProto OrrinCaptureProto OrrinClient)
# The programs of the second package; whichever of them this build defines is installed.
set(packaged_programs OrrinTarnInstrument orrin-tarn tarn-host-sim orrin-sim)

# Installed libraries find each other beside themselves, programs in the library folder.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
foreach(library IN LISTS sdk_libraries program_libraries)
    set_target_properties(${library} PROPERTIES
        VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        INSTALL_RPATH "$ORIGIN")
endforeach()

install(TARGETS ${sdk_libraries}
    EXPORT ${sdk_package}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk NAMELINK_COMPONENT sdk
    INCLUDES DESTINATION ${sdk_include_dir})

# The public headers and, below them, the base library's headers that they include.
install(FILES
    ${PROJECT_SOURCE_DIR}/sdk/include/TarnInstrument.h
    ${PROJECT_SOURCE_DIR}/sdk/include/Messenger.h
    ${PROJECT_SOURCE_DIR}/sdk/include/TarnTypes.h
    ${PROJECT_SOURCE_DIR}/sdk/include/TarnSdkExport.h
    DESTINATION ${sdk_include_dir} COMPONENT sdk)
install(FILES
    ${PROJECT_SOURCE_DIR}/platform/calder/include/calder/CmdLineSocket.h
    ${PROJECT_SOURCE_DIR}/platform/calder/include/calder/DockWrapper.h
    ${PROJECT_SOURCE_DIR}/platform/calder/include/calder/Export.h
    ${PROJECT_SOURCE_DIR}/platform/calder/include/calder/ObjectModel.h
    DESTINATION ${sdk_include_dir}/calder COMPONENT sdk)
install(FILES
    ${PROJECT_SOURCE_DIR}/platform/framework/include/framework/WinTypes.h
    DESTINATION ${sdk_include_dir}/framework COMPONENT sdk)

install(EXPORT ${sdk_package}Targets
    NAMESPACE ${sdk_package}::
    DESTINATION ${sdk_cmake_dir}
    COMPONENT sdk)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${sdk_package}Config.cmake.in
    ${PROJECT_BINARY_DIR}/${sdk_package}Config.cmake
    INSTALL_DESTINATION ${sdk_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${sdk_package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/${sdk_package}Config.cmake
    ${PROJECT_BINARY_DIR}/${sdk_package}ConfigVersion.cmake
    DESTINATION ${sdk_cmake_dir} COMPONENT sdk)

# pkg-config: relocatable, the prefix is found from the module's own folder.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/${sdk_package}.pc.in ${PROJECT_BINARY_DIR}/${sdk_package}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${sdk_package}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)

# The programs.
set(installed_programs)
foreach(program IN LISTS packaged_programs)
    if(TARGET ${program})
        list(APPEND installed_programs ${program})
        set_property(TARGET ${program} PROPERTY INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    endif()
endforeach()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS ${program_libraries}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT programs NAMELINK_SKIP)

# Debian packages: one per component; the programs' package depends on the SDK's.
set(CPACK_PACKAGE_NAME orrin-tarn-instrument)
set(CPACK_PACKAGE_VENDOR "Nordvane")
set(CPACK_PACKAGE_CONTACT "Nordvane <support@nordvane.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL sdk programs)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SDK_PACKAGE_NAME tarninstrumentsdk64uvc19)
set(CPACK_COMPONENT_SDK_DESCRIPTION
    "Instrument SDK for the Tarn host: libraries, headers, CMake package and pkg-config module")
set(CPACK_DEBIAN_SDK_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME orrin-tarn-instrument)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "The Orrin bridge for the Tarn host (${installed_programs})")
set(CPACK_COMPONENT_PROGRAMS_DEPENDS sdk)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
# dpkg-shlibdeps finds the project's own libraries in the build's library folder; they belong to
# the SDK's package, which the programs' package depends on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
include(CPack)
