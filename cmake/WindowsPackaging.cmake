# What `cmake --install` puts where in the Windows build: the programs and, beside them, the DLLs
# they load (Qt's, SQLite's, libqrencode's and the compiler's run-time) and Qt's plugins in the
# folders Qt looks for next to the program (platforms, sqldrivers, styles, imageformats). The
# installer (scripts/windows/package.sh, packaging/windows/tarvelo.nsi) takes that folder as is.
set(tarvelo_windows_programs tarvelo tarvelo-newdb tarvelo-demo tarvelo-simulator tarvelo-web
                             tarvelo-report tarvelo-replay)
set(installed_programs)
foreach(program IN LISTS tarvelo_windows_programs)
    if(TARGET ${program})
        list(APPEND installed_programs ${program})
    endif()
endforeach()
install(TARGETS ${installed_programs} RUNTIME DESTINATION .)

# Qt's libraries the programs link, and the plugins they load by name.
set(qt_libraries Core Gui Widgets Sql Network)
if(TARVELO_WITH_WEB)
    list(APPEND qt_libraries HttpServer WebSockets)
endif()
foreach(library IN LISTS qt_libraries)
    install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION .)
endforeach()
foreach(plugin_and_folder
        QWindowsIntegrationPlugin:platforms QOffscreenIntegrationPlugin:platforms
        QSQLiteDriverPlugin:sqldrivers QODBCDriverPlugin:sqldrivers
        QWindowsVistaStylePlugin:styles QICOPlugin:imageformats
        QSchannelBackendPlugin:tls QTlsBackendCertOnlyPlugin:tls)
    string(REPLACE ":" ";" pair ${plugin_and_folder})
    list(GET pair 0 plugin)
    list(GET pair 1 folder)
    if(TARGET Qt6::${plugin})
        install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${folder})
    else()
        message(WARNING "Qt plugin ${plugin} not found: the Windows folder goes without it")
    endif()
endforeach()
# Qt's GIF reader, for the board's pictures: Qt's own plugin, or the one scripts/windows/
# toolchain.sh builds beside a Qt that was built without it.
if(TARGET Qt6::QGifPlugin)
    install(FILES $<TARGET_FILE:Qt6::QGifPlugin> DESTINATION imageformats)
else()
    find_file(qgif_plugin qgif.dll PATHS "${TARVELO_WINDOWS_PREFIX}/plugins/imageformats"
              NO_CACHE NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT qgif_plugin)
        message(FATAL_ERROR "Qt's GIF reader (plugins/imageformats/qgif.dll) is missing: the "
                            "board would show none of its pictures. Run scripts/windows/toolchain.sh.")
    endif()
    install(FILES ${qgif_plugin} DESTINATION imageformats)
endif()

# SQLite and libqrencode from the cache of scripts/windows/toolchain.sh, zlib from Debian's
# libz-mingw-w64 (the web service's compression), and the run-time of the
# compiler (the C++ library, libgcc, winpthreads), found where the compiler finds them.
set(runtime_dlls)
foreach(dll sqlite3.dll libqrencode.dll zlib1.dll)
    find_file(dll_path_${dll} ${dll} PATH_SUFFIXES bin lib NO_CACHE)
    if(dll_path_${dll})
        list(APPEND runtime_dlls ${dll_path_${dll}})
    endif()
endforeach()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}")
        find_file(dll_path ${dll} PATHS /usr/x86_64-w64-mingw32/lib NO_CACHE)
    endif()
    if(NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "${dll} not found beside the compiler")
    endif()
    list(APPEND runtime_dlls ${dll_path})
endforeach()
install(FILES ${runtime_dlls} DESTINATION .)
# Where the tests under Wine find them without installing (scripts/windows/test.sh).
set(dll_folders)
foreach(dll IN LISTS runtime_dlls)
    get_filename_component(folder ${dll} DIRECTORY)
    list(APPEND dll_folders ${folder})
endforeach()
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
list(APPEND dll_folders ${qt_bin})
list(REMOVE_DUPLICATES dll_folders)
file(WRITE ${PROJECT_BINARY_DIR}/dll-folders.txt "${dll_folders}\n")

# The sample profile, which the installer puts in the Windows directory when there is none.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/Sarmelanto.ini
              ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION .)
# The start menu's check of the profile and the database, in a console that stays open.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/comprobar.cmd DESTINATION .)
