# Every .proto under the given folders becomes part of one static library.
#
# A schema under core/ is imported by its path relative to core/ ("Parameter/Value.proto")
# and generates into Generated/core/<that path>; any other schema is imported by its path
# relative to the source root ("Products/Common/MainLib/X.proto") and generates into
# Generated/<that path>. New schema files only need to be added to the source tree.
#
# The library is linked whole (WHOLE_ARCHIVE through the <target> alias), because each
# generated file registers its descriptors from a static initialiser, and a schema that no
# code names would otherwise be dropped by the linker and be missing from the pool.
#
# The import names of all schemas are written to Generated/TessarySchemaFileNames.inc, one
# C string literal and comma per line, for tests that walk every schema in the pool.
function(tessary_add_proto_library target)
  cmake_parse_arguments(ARG "" "ROOT" "FOLDERS" ${ARGN})
  set(core_dir "${ARG_ROOT}/core")
  set(gen_root "${CMAKE_BINARY_DIR}/Generated")
  set(sources)
  set(headers)
  set(schema_names "")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ARG_ROOT}/${folder}/*.proto")
    list(APPEND protos ${found})
  endforeach()
  list(SORT protos)
  foreach(proto IN LISTS protos)
    file(RELATIVE_PATH under_core "${core_dir}" "${proto}")
    if(under_core MATCHES "^\\.\\./")
      file(RELATIVE_PATH rel "${ARG_ROOT}" "${proto}")
      set(out_dir "${gen_root}")
    else()
      set(rel "${under_core}")
      set(out_dir "${gen_root}/core")
    endif()
    string(APPEND schema_names "\"${rel}\",\n")
    string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
    set(cc "${out_dir}/${stem}.pb.cc")
    set(h "${out_dir}/${stem}.pb.h")
    add_custom_command(
      OUTPUT "${cc}" "${h}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
      COMMAND sh "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunProtoc.sh" $<TARGET_FILE:protobuf::protoc>
              --proto_path=${core_dir} --proto_path=${ARG_ROOT}
              --cpp_out=${out_dir} "${proto}"
      DEPENDS "${proto}" protobuf::protoc "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunProtoc.sh"
      COMMENT "protoc ${rel}"
      VERBATIM)
    list(APPEND sources "${cc}")
    list(APPEND headers "${h}")
  endforeach()
  # Rewritten only when the list changes, so a plain reconfigure rebuilds nothing.
  file(CONFIGURE OUTPUT "${gen_root}/TessarySchemaFileNames.inc" CONTENT "${schema_names}" @ONLY)
  # protoc resolves imports itself, but the generated sources of one file include the
  # headers of the files it imports: make every header exist before any source compiles.
  add_custom_target(${target}_headers DEPENDS ${headers})
  add_library(${target}_objects STATIC ${sources} ${headers})
  add_dependencies(${target}_objects ${target}_headers)
  target_include_directories(${target}_objects SYSTEM PUBLIC "${gen_root}/core" "${gen_root}")
  target_link_libraries(${target}_objects PUBLIC protobuf::libprotobuf Threads::Threads)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_objects>")
endfunction()
