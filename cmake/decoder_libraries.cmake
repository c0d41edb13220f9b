# The libraries that decode compressed streams for /UNPACK, each optional: one that
# is not found leaves its decoder out of the build (the usage text then says so), and
# the rest of the program is the same. On Debian: zlib1g-dev liblzma-dev libbz2-dev
# libzstd-dev liblhasa-dev. A library can be left out on purpose with
# -DTUNEDRG_WITHOUT_<NAME>=ON (ZLIB, LZMA, BZIP2, ZSTD, LHASA).
#
# tunedrg_link_decoders(target) links what was found and defines TUNEDRG_HAVE_<NAME>
# for every decoder built.

find_package(PkgConfig QUIET)

set(TUNEDRG_DECODERS_BUILT "")
set(TUNEDRG_DECODERS_MISSING "")

function(tunedrg_note_decoder name found)
  if(found)
    list(APPEND TUNEDRG_DECODERS_BUILT ${name})
  else()
    list(APPEND TUNEDRG_DECODERS_MISSING ${name})
  endif()
  set(TUNEDRG_DECODERS_BUILT "${TUNEDRG_DECODERS_BUILT}" PARENT_SCOPE)
  set(TUNEDRG_DECODERS_MISSING "${TUNEDRG_DECODERS_MISSING}" PARENT_SCOPE)
endfunction()

foreach(name ZLIB LZMA BZIP2 ZSTD LHASA)
  option(TUNEDRG_WITHOUT_${name} "Build without the ${name} decoder of /UNPACK" OFF)
endforeach()

if(NOT TUNEDRG_WITHOUT_ZLIB)
  find_package(ZLIB QUIET)
endif()
tunedrg_note_decoder(ZLIB "${ZLIB_FOUND}")

if(NOT TUNEDRG_WITHOUT_LZMA)
  find_package(LibLZMA QUIET)
endif()
tunedrg_note_decoder(LZMA "${LIBLZMA_FOUND}")

# libbz2 ships no pkg-config file on Debian: CMake's own module finds it.
if(NOT TUNEDRG_WITHOUT_BZIP2)
  find_package(BZip2 QUIET)
endif()
tunedrg_note_decoder(BZIP2 "${BZIP2_FOUND}")

if(PKG_CONFIG_FOUND AND NOT TUNEDRG_WITHOUT_ZSTD)
  pkg_check_modules(TUNEDRG_ZSTD QUIET IMPORTED_TARGET libzstd)
endif()
tunedrg_note_decoder(ZSTD "${TUNEDRG_ZSTD_FOUND}")

if(PKG_CONFIG_FOUND AND NOT TUNEDRG_WITHOUT_LHASA)
  pkg_check_modules(TUNEDRG_LHASA QUIET IMPORTED_TARGET liblhasa)
endif()
tunedrg_note_decoder(LHASA "${TUNEDRG_LHASA_FOUND}")

message(STATUS "tunedrg /UNPACK decoders: ${TUNEDRG_DECODERS_BUILT}")
if(TUNEDRG_DECODERS_MISSING)
  message(STATUS "tunedrg /UNPACK decoders left out (library not found): ${TUNEDRG_DECODERS_MISSING}")
endif()

function(tunedrg_link_decoders target)
  if(ZLIB IN_LIST TUNEDRG_DECODERS_BUILT)
    target_link_libraries(${target} PUBLIC ZLIB::ZLIB)
  endif()
  if(LZMA IN_LIST TUNEDRG_DECODERS_BUILT)
    target_link_libraries(${target} PUBLIC LibLZMA::LibLZMA)
  endif()
  if(BZIP2 IN_LIST TUNEDRG_DECODERS_BUILT)
    target_link_libraries(${target} PUBLIC BZip2::BZip2)
  endif()
  if(ZSTD IN_LIST TUNEDRG_DECODERS_BUILT)
    target_link_libraries(${target} PUBLIC PkgConfig::TUNEDRG_ZSTD)
  endif()
  if(LHASA IN_LIST TUNEDRG_DECODERS_BUILT)
    target_link_libraries(${target} PUBLIC PkgConfig::TUNEDRG_LHASA)
  endif()
  foreach(name IN LISTS TUNEDRG_DECODERS_BUILT)
    target_compile_definitions(${target} PUBLIC TUNEDRG_HAVE_${name}=1)
  endforeach()
endfunction()
