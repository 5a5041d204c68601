# Cross build for 32-bit Windows in the platform compiler's ABI: Debian's clang for
# i686-pc-windows-msvc, linking through lld-link. Debian has neither the platform's SDK nor its
# C runtime, so only programs that bring their own entry point and imports link; the compiler
# checks therefore compile without linking.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# No kernel32.lib, user32.lib, ... of the SDK on the link line: a program names what it imports.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
