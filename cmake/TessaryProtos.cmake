# Every .proto under the given folders becomes part of one static library.
#
#   tessary_add_proto_library(<target> ROOT <dir> FOLDERS <folder>...
#                             [SCHEMA_LIST <file name>] [RPCZ_STUBS <stub target>])
#
# A schema under <ROOT>/core is imported by its path relative to core/ ("Parameter/Value.proto")
# and generates into Generated/core/<that path>; any other schema is imported by its path
# relative to ROOT ("Products/Common/MainLib/X.proto") and generates into Generated/<that path>.
# New schema files only need to be added to the source tree.
#
# The library is linked whole (WHOLE_ARCHIVE through the <target> alias), because each
# generated file registers its descriptors from a static initialiser, and a schema that no
# code names would otherwise be dropped by the linker and be missing from the pool.
#
# SCHEMA_LIST writes the import names of all schemas to Generated/<file name>, one C string
# literal and comma per line, for tests that walk every schema in the pool.
#
# RPCZ_STUBS runs the rpc stub generator (protoc-gen-rpcz, library/rpcz/generator) in the
# same protoc call for every schema that declares a service: <stem>.rpcz.h and <stem>.rpcz.cc
# land beside <stem>.pb.h and are compiled into the static library <stub target>, which links
# the messages and the rpc runtime.
function(tessary_add_proto_library target)
  cmake_parse_arguments(ARG "" "ROOT;SCHEMA_LIST;RPCZ_STUBS" "FOLDERS" ${ARGN})
  set(core_dir "${ARG_ROOT}/core")
  set(gen_root "${CMAKE_BINARY_DIR}/Generated")
  set(proto_paths)
  if(EXISTS "${core_dir}")
    list(APPEND proto_paths "--proto_path=${core_dir}")
  endif()
  list(APPEND proto_paths "--proto_path=${ARG_ROOT}")
  set(sources)
  set(headers)
  set(stub_sources)
  set(stub_headers)
  set(schema_names "")
  set(protos)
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
    set(outputs "${out_dir}/${stem}.pb.cc" "${out_dir}/${stem}.pb.h")
    set(plugin_arguments)
    set(plugin_depends)
    if(ARG_RPCZ_STUBS)
      file(STRINGS "${proto}" service_lines REGEX "^[ \t]*service[ \t]+[A-Za-z_]")
      if(service_lines)
        list(APPEND outputs "${out_dir}/${stem}.rpcz.cc" "${out_dir}/${stem}.rpcz.h")
        list(APPEND stub_sources "${out_dir}/${stem}.rpcz.cc")
        list(APPEND stub_headers "${out_dir}/${stem}.rpcz.h")
        set(plugin_arguments "--plugin=protoc-gen-rpcz=$<TARGET_FILE:protoc-gen-rpcz>" "--rpcz_out=${out_dir}")
        set(plugin_depends protoc-gen-rpcz)
      endif()
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
      COMMAND sh "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunProtoc.sh" $<TARGET_FILE:protobuf::protoc>
              ${proto_paths} --cpp_out=${out_dir} ${plugin_arguments} "${proto}"
      DEPENDS "${proto}" protobuf::protoc ${plugin_depends} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunProtoc.sh"
      COMMENT "protoc ${rel}"
      VERBATIM)
    list(APPEND sources "${out_dir}/${stem}.pb.cc")
    list(APPEND headers "${out_dir}/${stem}.pb.h")
  endforeach()
  if(ARG_SCHEMA_LIST)
    # Rewritten only when the list changes, so a plain reconfigure rebuilds nothing.
    file(CONFIGURE OUTPUT "${gen_root}/${ARG_SCHEMA_LIST}" CONTENT "${schema_names}" @ONLY)
  endif()
  # protoc resolves imports itself, but the generated sources of one file include the
  # headers of the files it imports: make every header exist before any source compiles.
  add_custom_target(${target}_headers DEPENDS ${headers})
  set(compiled ${sources})
  if(TESSARY_UNITY_BUILD)
    tessary_proto_units(units "${target}" "${gen_root}" ${sources})
    set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
    set(compiled ${units} ${sources})
  endif()
  add_library(${target}_objects STATIC ${compiled} ${headers})
  add_dependencies(${target}_objects ${target}_headers)
  # The fuzz build checks our code; protoc's output is left as the protobuf library itself is,
  # whatever the folder instruments, and compiles as in the main build (ccache serves it from
  # there where the call comes before the instrumentation). The race checker needs every
  # access instrumented, protoc's too.
  set_property(TARGET ${target}_objects PROPERTY COMPILE_OPTIONS "")
  tessary_lean_debug_info(${target}_objects)
  if(TESSARY_SANITIZE STREQUAL "thread")
    target_compile_options(${target}_objects PRIVATE ${TESSARY_INSTRUMENTATION})
    target_compile_definitions(${target}_objects PRIVATE ${TESSARY_INSTRUMENTED_DEFINITIONS})
  endif()
  target_include_directories(${target}_objects SYSTEM PUBLIC "${gen_root}/core" "${gen_root}")
  target_link_libraries(${target}_objects PUBLIC protobuf::libprotobuf Threads::Threads)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_objects>")

  if(ARG_RPCZ_STUBS)
    add_library(${ARG_RPCZ_STUBS} STATIC ${stub_sources} ${stub_headers})
    add_dependencies(${ARG_RPCZ_STUBS} ${target}_headers)
    tessary_target_defaults(${ARG_RPCZ_STUBS})
    tessary_lean_debug_info(${ARG_RPCZ_STUBS})
    # Our generator's code: instrumented wherever a build instruments our code.
    target_compile_options(${ARG_RPCZ_STUBS} PRIVATE ${TESSARY_INSTRUMENTATION})
    target_compile_definitions(${ARG_RPCZ_STUBS} PRIVATE ${TESSARY_INSTRUMENTED_DEFINITIONS})
    target_link_libraries(${ARG_RPCZ_STUBS} PUBLIC ${target} rpcz)
  endif()
endfunction()

# protoc's sources compile several to a unit, as our own do: most of their compile time is
# protobuf's headers. Each unit includes its sources' headers first, then the sources, each
# with the two file-local arrays that every generated source declares under the same name
# renamed after it. The units are rewritten only when the schema list changes.
function(tessary_proto_units out target gen_root)
  set(units)
  list(LENGTH ARGN count)
  if(count EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(first RANGE 0 ${last} ${TESSARY_UNITY_BATCH_SIZE})
    list(SUBLIST ARGN ${first} ${TESSARY_UNITY_BATCH_SIZE} batch)
    set(content "/* generated by CMake from the schema list */\n")
    # Paths relative to the unit: its text, and so its compile, is the same in every build
    # folder, and ccache serves one folder's compile to another.
    foreach(member IN LISTS batch)
      file(RELATIVE_PATH name "${gen_root}" "${member}")
      string(REGEX REPLACE "\\.pb\\.cc$" ".pb.h" header "${name}")
      string(APPEND content "#include \"../${header}\"\n")
    endforeach()
    foreach(member IN LISTS batch)
      file(RELATIVE_PATH name "${gen_root}" "${member}")
      set(path "../${name}")
      string(MAKE_C_IDENTIFIER "${name}" name)
      string(APPEND content
        "#define schemas schemas_${name}\n"
        "#define file_default_instances file_default_instances_${name}\n"
        "#include \"${path}\"\n"
        "#undef schemas\n"
        "#undef file_default_instances\n")
    endforeach()
    list(LENGTH units index)
    set(unit "${gen_root}/Unity/${target}_${index}.cc")
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${content}" @ONLY)
    list(APPEND units "${unit}")
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()
