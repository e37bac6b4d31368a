# The Debian copyright file (machine-readable format) of the package: the copyright
# notices and licence texts of the code compiled into the program, read from the sources
# this build uses (the unpacked whisper.cpp tree, the installed nlohmann/json and Boost
# headers) so that it follows them when they change.

# A text as the continuation lines of a copyright-file field: each line indented by one
# space, an empty line as " .".
function(_quellvox_dep5_lines text out)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(result "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "")
      string(APPEND result "\n .")
    else()
      string(APPEND result "\n ${line}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The holders that `pattern` (one group: the years and the holder) finds in `files`, one a
# line, in the order found and without repeats, as a Copyright field's value.
function(_quellvox_copyright_holders out pattern)
  set(holders "")
  foreach(file IN LISTS ARGN)
    file(STRINGS "${file}" found REGEX "${pattern}" ENCODING UTF-8)
    foreach(line IN LISTS found)
      string(REGEX REPLACE ".*${pattern}.*" "\\1" holder "${line}")
      string(STRIP "${holder}" holder)
      list(APPEND holders "${holder}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES holders)
  if(NOT holders)
    message(FATAL_ERROR "No copyright notice matching '${pattern}' in ${ARGN}")
  endif()
  list(JOIN holders "\n " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# The text of the stand-alone licence paragraph `name` of another package's copyright
# file, already in continuation lines.
function(_quellvox_dep5_license_text file name out)
  file(STRINGS "${file}" lines ENCODING UTF-8)
  set(result "")
  set(inside FALSE)
  # The paragraph wanted is the one with a text; a Files paragraph's licence line has none.
  foreach(line IN LISTS lines)
    if(inside AND line MATCHES "^ ")
      string(APPEND result "\n${line}")
    elseif(NOT result STREQUAL "")
      break()
    else()
      string(COMPARE EQUAL "${line}" "License: ${name}" inside)
    endif()
  endforeach()
  if(result STREQUAL "")
    message(FATAL_ERROR "No text for the licence ${name} in ${file}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Writes the copyright file to `out`.
function(quellvox_debian_copyright out)
  # whisper.cpp with ggml: one MIT licence for the tree.
  set(whisper_license "${WHISPER_SOURCE_DIR}/LICENSE")
  file(READ "${whisper_license}" license)
  if(NOT license MATCHES "^MIT License")
    message(FATAL_ERROR "${whisper_license} is no longer the MIT licence: the copyright file needs a review")
  endif()
  _quellvox_copyright_holders(WHISPER_COPYRIGHT "Copyright \\(c\\) (.+)" "${whisper_license}")
  string(REGEX REPLACE "^MIT License[ \t\r\n]*Copyright[^\n]*\n" "" expat "${license}")
  _quellvox_dep5_lines("${expat}" EXPAT_TEXT)
  # ggml's rope carries a notice of its own for the YaRN code it took in.
  set(ggml_ops "${WHISPER_SOURCE_DIR}/ggml/src/ggml-cpu/ops.cpp")
  _quellvox_copyright_holders(YARN_COPYRIGHT "MIT licensed\\. Copyright \\(c\\) (.+)\\." "${ggml_ops}")

  get_target_property(json_includes nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  list(GET json_includes 0 json_include)
  set(NLOHMANN_JSON_FILES "${json_include}/nlohmann/*")
  file(GLOB_RECURSE json_headers "${json_include}/nlohmann/*.hpp")
  list(SORT json_headers)
  _quellvox_copyright_holders(NLOHMANN_JSON_COPYRIGHT "SPDX-FileCopyrightText: (.+)" ${json_headers})
  foreach(header IN LISTS json_headers)
    file(STRINGS "${header}" declarations REGEX "SPDX-License-Identifier:")
    foreach(declared IN LISTS declarations)
      if(NOT declared MATCHES "SPDX-License-Identifier: MIT$")
        message(FATAL_ERROR "${header} declares another licence than MIT: ${declared}")
      endif()
    endforeach()
  endforeach()

  set(BOOST_FILES "${Boost_INCLUDE_DIRS}/boost/asio/* ${Boost_INCLUDE_DIRS}/boost/beast/*")
  _quellvox_copyright_holders(BOOST_COPYRIGHT "Copyright \\(c\\) ([^\n]+)"
                              "${Boost_INCLUDE_DIRS}/boost/asio.hpp" "${Boost_INCLUDE_DIRS}/boost/beast.hpp")
  set(boost_package_copyright
      "/usr/share/doc/libboost${Boost_VERSION_MAJOR}.${Boost_VERSION_MINOR}-dev/copyright")
  _quellvox_dep5_license_text("${boost_package_copyright}" BSL-1.0 BSL_TEXT)

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${whisper_license}" "${ggml_ops}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${out}" @ONLY)
endfunction()
