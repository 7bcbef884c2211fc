# vetra_embed_files(TARGET target FUNCTION qualified::name DIR folder [DEPENDS ...])
# Compiles every file below DIR into the target; the generated function returns them as a
# span of common::EmbeddedFile, names relative to DIR with "/" separators.
# A missing or empty folder yields an empty span, so the build never depends on it existing.
# The source is written by a small host tool (cmake/embed_files_tool.cpp): CMake's own string
# functions take minutes over a megabyte of console files.
function(vetra_embed_files)
    cmake_parse_arguments(ARG "" "TARGET;FUNCTION;DIR" "DEPENDS" ${ARGN})
    if(NOT TARGET vetra_embed_files_tool)
        add_executable(vetra_embed_files_tool "${PROJECT_SOURCE_DIR}/cmake/embed_files_tool.cpp")
    endif()
    string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" id)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${id}.cpp")
    # A folder written by another build step (DEPENDS) is tracked through that step: its file
    # names may change from one build to the next.
    set(inputs)
    if(NOT ARG_DEPENDS)
        file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_DIR}/*")
    endif()
    add_custom_command(
        OUTPUT "${out}"
        COMMAND vetra_embed_files_tool "${ARG_DIR}" "${out}" "${ARG_FUNCTION}"
        DEPENDS ${inputs} ${ARG_DEPENDS} vetra_embed_files_tool
        COMMENT "Embedding ${ARG_DIR}"
        VERBATIM)
    target_sources(${ARG_TARGET} PRIVATE "${out}")
endfunction()
