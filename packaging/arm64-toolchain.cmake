# Cross build for arm64 (Raspberry Pi 3, 4 and 5 under 64-bit Debian) with Debian's cross
# toolchain and multiarch packages: the arm64 Qt libraries in /usr/lib/aarch64-linux-gnu, Qt's
# code generators (moc, rcc, uic) of the build machine. Programs built here run under
# qemu-user-static (the manual pages need their --help). Used by scripts/cross-arm64.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
set(QT_HOST_PATH /usr)
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH OUTPUT_VARIABLE build_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
