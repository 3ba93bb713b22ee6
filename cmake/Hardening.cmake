# The hardening flags Debian's own packages get (dpkg-buildflags with hardening=+all on
# Debian 12), for the optimised builds: a copy built with CMake alone is as hardened as
# the package. A package build brings these flags itself and uses the build type None,
# which this leaves alone.
set(hardened $<CONFIG:Release,RelWithDebInfo>)
add_compile_options($<${hardened}:-fstack-protector-strong> $<${hardened}:-Wformat>
  $<${hardened}:-Werror=format-security>)
add_compile_definitions($<${hardened}:_FORTIFY_SOURCE=2>)
add_link_options($<${hardened}:LINKER:-z,relro> $<${hardened}:LINKER:-z,now>)
# Position-independent executables, so that address randomisation covers the program.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
