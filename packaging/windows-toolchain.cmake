# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the posix thread model, which
# std::thread and std::mutex need). Qt, SQLite and libqrencode for Windows come from the cache that
# scripts/windows/toolchain.sh fills ($TARVELO_WINDOWS_CACHE, ~/.cache/tarvelo/windows by
# default); Qt's code generators (moc, rcc, uic) are the build machine's, of the same version.
# Programs built here run under Wine (wine64), which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{TARVELO_WINDOWS_CACHE})
    set(TARVELO_WINDOWS_CACHE "$ENV{TARVELO_WINDOWS_CACHE}")
else()
    set(TARVELO_WINDOWS_CACHE "$ENV{HOME}/.cache/tarvelo/windows")
endif()
set(TARVELO_WINDOWS_PREFIX "${TARVELO_WINDOWS_CACHE}/prefix")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TARVELO_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${TARVELO_WINDOWS_PREFIX}")

# pkg-config (libqrencode) looks only at the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TARVELO_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(QT_HOST_PATH /usr)
# Debian's multiarch folder of the build machine's Qt (read without running a program: this file
# is read again for every check a configure makes).
file(GLOB host_qt_cmake_dirs LIST_DIRECTORIES true /usr/lib/*-linux-gnu/cmake/Qt6HostInfo)
list(GET host_qt_cmake_dirs 0 host_qt_cmake_dir)
get_filename_component(QT_HOST_PATH_CMAKE_DIR "${host_qt_cmake_dir}" DIRECTORY)

find_program(TARVELO_WINE wine64 wine)
if(TARVELO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVELO_WINE}")
endif()
