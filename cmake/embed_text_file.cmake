# cmake -DIN=<file> -DOUT=<header> -DSYMBOL=<name> -DREL=<shown path> -P embed_text_file.cmake
file(READ ${IN} content)
if(content MATCHES "\\)QIV_EMBED\"")
  message(FATAL_ERROR "${IN} holds the raw-string delimiter )QIV_EMBED\"")
endif()
file(WRITE ${OUT}.tmp "#pragma once\n// Generated from ${REL}; edit that file.\n#include <string_view>\n\nnamespace qiv::embedded {\ninline constexpr std::string_view ${SYMBOL} = R\"QIV_EMBED(${content})QIV_EMBED\";\n}  // namespace qiv::embedded\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
