# Run as `cmake -DSOURCE_DIR=<tree> -P check_layers.cmake`: fails, naming the file and the
# line, when a file includes a header its layer must not see. The include roots already hide
# other layers' headers from a target; this also catches the one way around them, a quoted
# name that climbs out of the file's own folder.
#
#   host/      the interface itself: host/ headers and the C library only
#   host_kit/  what hosts of the module are built on: host/ and host_kit/ only
#   tools/     hosts of the plug-in file: anything but framework/ and modules/
#   measure/   what suites and benchmarks measure with: its own headers only
#   bench/     anything but tests/
# and in every layer, no quoted include with "..".
cmake_minimum_required(VERSION 3.20)

set(faults "")

# Every quoted include under `folder` must match `allowed` and must not match `forbidden`.
function(check_folder folder allowed forbidden)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h
       ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" name "${line}")
      if(NOT name MATCHES "${allowed}" OR name MATCHES "${forbidden}" OR name MATCHES "\\.\\.")
        list(APPEND faults "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(faults ${faults} PARENT_SCOPE)
endfunction()

check_folder(host "^host/" "^$")
check_folder(host_kit "^(host|host_kit)/" "^$")
check_folder(tools "." "^(framework|modules)/")
check_folder(measure "^measure/" "^$")
check_folder(bench "." "^tests/")
foreach(layer framework modules plugin adapters tests fuzz)
  check_folder(${layer} "." "^$")
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
