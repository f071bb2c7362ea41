# SPDX-License-Identifier: GPL-3.0-or-later
# Hardened programs for every optimised build: stack protector, FORTIFY, control-flow protection
# (CET), full RELRO with immediate binding, and PIE. Where dpkg-buildflags exists, its hardening
# flags are the ones used, so that the build follows the distribution's choice; whatever of the
# set it leaves out (it has no CET on Debian 12) is added when the compiler knows it.
# Debug builds are left alone (FORTIFY needs optimisation), and so are the sanitizer builds,
# whose own checks FORTIFY's wrappers would hide.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(NOT KALVOR_HARDEN OR KALVOR_SANITIZE OR KALVOR_FUZZ)
    return()
endif()

set(kalvor_harden_compile)
set(kalvor_harden_link)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${DPKG_BUILDFLAGS} --get ${kind}
                        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            # Only the hardening: optimisation, debug information and warnings stay the build
            # type's and KALVOR_WERROR's.
            if(flag MATCHES "^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-D_FORTIFY_SOURCE=")
                list(APPEND kalvor_harden_compile ${flag})
            elseif(flag MATCHES "^-Wl,-z,")
                list(APPEND kalvor_harden_link ${flag})
            endif()
        endforeach()
    endforeach()
endif()

# The set every hardened build has, added where dpkg-buildflags did not give the flag.
foreach(flag -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fcf-protection)
    string(REGEX REPLACE "=.*|-strong$" "" stem ${flag})
    if(NOT kalvor_harden_compile MATCHES "(^|;)${stem}")
        string(MAKE_C_IDENTIFIER "KALVOR_CC_${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            list(APPEND kalvor_harden_compile ${flag})
        endif()
    endif()
endforeach()
foreach(flag -Wl,-z,relro -Wl,-z,now)
    if(NOT flag IN_LIST kalvor_harden_link)
        string(MAKE_C_IDENTIFIER "KALVOR_LD_${flag}" known)
        check_linker_flag(CXX ${flag} ${known})
        if(${known})
            list(APPEND kalvor_harden_link ${flag})
        endif()
    endif()
endforeach()

foreach(flag IN LISTS kalvor_harden_compile)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
endforeach()
foreach(flag IN LISTS kalvor_harden_link)
    add_link_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
endforeach()
# Position-independent executables (-fPIE, -pie) wherever the toolchain can link them.
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN kalvor_harden_compile " " compile_text)
list(JOIN kalvor_harden_link " " link_text)
message(STATUS "Hardened unless Debug: ${compile_text} ${link_text} PIE")
