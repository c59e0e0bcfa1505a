# The hardening a Debian build gives a program: position-independent code
# linked as PIE, stack protection, relocations read-only and bound at start
# (BIND_NOW), and the checked variants of the C library's string and memory
# functions where the compiler can see the buffer's size.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "the linker cannot build a position-independent executable: ${pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TONEKEY_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The checks work only where the compiler optimises, and a sanitizer checks
# the same accesses itself: its interceptors are the plain functions, not
# the checked ones. Some compilers define the macro already, at another
# level; it is set afresh here.
if(TONEKEY_SANITIZE STREQUAL "")
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
