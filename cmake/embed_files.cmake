# vetra_embed_files(TARGET target FUNCTION qualified::name DIR folder [DEPENDS ...])
# Compiles every file below DIR into the target; the generated function returns them as a
# span of common::EmbeddedFile, names relative to DIR with "/" separators.
# A missing or empty folder yields an empty span, so the build never depends on it existing.
function(vetra_embed_files)
    cmake_parse_arguments(ARG "" "TARGET;FUNCTION;DIR" "DEPENDS" ${ARGN})
    string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" id)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${id}.cpp")
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_DIR}/*")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_DIR} -DOUT=${out} -DFUNCTION=${ARG_FUNCTION}
                -P "${PROJECT_SOURCE_DIR}/cmake/embed_files_generate.cmake"
        DEPENDS ${inputs} ${ARG_DEPENDS} "${PROJECT_SOURCE_DIR}/cmake/embed_files_generate.cmake"
        COMMENT "Embedding ${ARG_DIR}"
        VERBATIM)
    target_sources(${ARG_TARGET} PRIVATE "${out}")
endfunction()
