# The hardening flags Debian's own packages get (dpkg-buildflags with hardening=+all on
# Debian 12), for the optimised builds: a copy built with CMake alone is as hardened as
# the package. Stack clash and control-flow protection come on top, where the compiler
# has them for the target, as debian/rules adds them: hardening-check asks for both.
# A package build brings its flags itself and uses the build type None, which this
# leaves alone.
include(CheckCXXCompilerFlag)
set(hardened $<CONFIG:Release,RelWithDebInfo>)
add_compile_options($<${hardened}:-fstack-protector-strong> $<${hardened}:-Wformat>
  $<${hardened}:-Werror=format-security>)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "BRIVELO_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options($<${hardened}:${flag}>)
  endif()
endforeach()
add_compile_definitions($<${hardened}:_FORTIFY_SOURCE=2>)
add_link_options($<${hardened}:LINKER:-z,relro> $<${hardened}:LINKER:-z,now>)
# Position-independent executables, so that address randomisation covers the program.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
