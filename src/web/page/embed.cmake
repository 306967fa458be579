# Writes OUT, a C++ file that holds each of the page's files as a string:
# the page is served from the binary, and nothing is fetched to build it.
# cmake -DOUT=file.cpp -DFILES="a.html|b.js" -P embed.cmake
set(text "// Made by src/web/page/embed.cmake from the files in src/web/page.\n#include \"web/web_page.h\"\n\n")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${file} body)
  string(FIND "${body}" ")corvpage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the string's delimiter")
  endif()
  string(APPEND text "const std::string_view web_page_${id} = R\"corvpage(${body})corvpage\";\n")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
