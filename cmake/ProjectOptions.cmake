# Compiler settings shared by every target of the project.

if(ORRIN_TARN_SANITIZE AND ORRIN_TARN_TSAN)
    message(FATAL_ERROR "ORRIN_TARN_SANITIZE and ORRIN_TARN_TSAN cannot be combined")
endif()

# What a program linking the project's sanitized libraries needs on its own link line (the
# package test builds one outside the tree).
set(ORRIN_TARN_SANITIZER_LINK_FLAGS "")
if(ORRIN_TARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    set(ORRIN_TARN_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()
# Fuzzing: every object is built for libFuzzer's coverage and with AddressSanitizer and
# UndefinedBehaviorSanitizer; only the fuzz targets link libFuzzer's main.
if(ORRIN_TARN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ORRIN_TARN_FUZZ needs clang (CXX=clang++), for libFuzzer")
    endif()
    if(ORRIN_TARN_SANITIZE OR ORRIN_TARN_TSAN)
        message(FATAL_ERROR "ORRIN_TARN_FUZZ brings its own sanitizers")
    endif()
    # Null-pointer offsets stay recoverable: the system's rapidjson computes one in its stack
    # (harmless, and checked by clang alone), which tests/fuzz/ubsan.supp names.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -fsanitize-recover=pointer-overflow)
    add_link_options(-fsanitize=address,undefined)
endif()
if(ORRIN_TARN_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    set(ORRIN_TARN_SANITIZER_LINK_FLAGS -fsanitize=thread)
endif()
if(ORRIN_TARN_SANITIZER_LINK_FLAGS)
    add_link_options(${ORRIN_TARN_SANITIZER_LINK_FLAGS})
endif()
# The sanitizers' instrumentation makes the optimiser's may-be-uninitialized analysis report
# library code it cannot follow (inlined signal-slot internals, for one); the sanitizers themselves
# check the real thing at run time.
if((ORRIN_TARN_SANITIZE OR ORRIN_TARN_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
endif()

# Warnings are errors in the project's own code. Generated code (protobuf, gRPC, moc) is built
# in separate targets without this, and its headers are included as system headers.
function(orrin_tarn_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wno-missing-field-initializers -Werror)
endfunction()

# Compiles .proto files into a static library of generated classes. The generated headers are
# exposed as system headers so that the project's warnings do not apply to them.
# SHARED builds a shared library instead: needed when the classes are used by more than one
# module of a process (a shared library and the program linking it), because protobuf refuses
# to register the same .proto file twice.
#   orrin_tarn_proto_library(NAME target PROTOS a.proto ... [GRPC] [SHARED] [IMPORT_DIRS dir ...])
function(orrin_tarn_proto_library)
    cmake_parse_arguments(ARG "GRPC;SHARED" "NAME" "PROTOS;IMPORT_DIRS;LINK" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_gen)
    file(MAKE_DIRECTORY ${out})
    set(kind STATIC)
    if(ARG_SHARED)
        set(kind SHARED)
    endif()
    add_library(${ARG_NAME} ${kind} ${ARG_PROTOS})
    set(import_dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_IMPORT_DIRS})
    protobuf_generate(TARGET ${ARG_NAME} LANGUAGE cpp
        PROTOC_OUT_DIR ${out} APPEND_PATH IMPORT_DIRS ${import_dirs})
    if(ARG_GRPC)
        protobuf_generate(TARGET ${ARG_NAME} LANGUAGE grpc
            GENERATE_EXTENSIONS .grpc.pb.h .grpc.pb.cc
            PLUGIN "protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>"
            PROTOC_OUT_DIR ${out} APPEND_PATH IMPORT_DIRS ${import_dirs})
        target_link_libraries(${ARG_NAME} PUBLIC gRPC::grpc++)
    endif()
    # The generated headers are never installed: only users inside this tree compile against them
    # (an installed copy of the library is only loaded, and links protobuf itself).
    target_include_directories(${ARG_NAME} SYSTEM PUBLIC $<BUILD_INTERFACE:${out}>
                               $<BUILD_INTERFACE:${Protobuf_INCLUDE_DIRS}>)
    target_link_libraries(${ARG_NAME} PUBLIC $<BUILD_INTERFACE:protobuf::libprotobuf> ${ARG_LINK})
endfunction()

# Libraries that export only their interface: every symbol is hidden unless its declaration
# carries the library's export macro (inline functions and templates included).
function(orrin_tarn_hidden_visibility target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
