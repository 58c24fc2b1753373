# Text files compiled into a program: each file <dir>/<name>.<ext> of the target's source
# folder becomes the header "<dir>/<name>.<ext>.hpp" (under the build's embedded/ folder)
# holding `inline constexpr std::string_view <name>_<ext>` in namespace qiv::embedded.
# Page scripts stay readable files this way and are still one string in the program.
set(QIV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text_file.cmake)

function(qiv_embed_text_files target source_root)
  set(embed_root ${CMAKE_BINARY_DIR}/embedded)
  foreach(file ${ARGN})
    file(RELATIVE_PATH rel ${source_root} ${file})
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER ${name} symbol)
    set(out ${embed_root}/${rel}.hpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -DREL=${rel} -P ${QIV_EMBED_SCRIPT}
      DEPENDS ${file} ${QIV_EMBED_SCRIPT}
      COMMENT "Embedding ${rel}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
  target_include_directories(${target} PUBLIC ${embed_root})
endfunction()
