# Writes OUT, a C++ file that holds every file of PAGE_DIR as a byte array,
# for page_files.h. Run by the build whenever a page file changes. The
# icon is served at /favicon.ico too, where a browser asks for it unbidden.
file(GLOB files "${PAGE_DIR}/*.html" "${PAGE_DIR}/*.js" "${PAGE_DIR}/*.css" "${PAGE_DIR}/*.svg")
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "text/css; charset=utf-8")
  endif()
  string(APPEND arrays "const unsigned char file${n}[] = {${bytes}};\n")
  string(APPEND entries "    {\"/${name}\", \"${type}\", file${n}, sizeof file${n}},\n")
  if(name STREQUAL "favicon.svg")
    string(APPEND entries "    {\"/favicon.ico\", \"${type}\", file${n}, sizeof file${n}},\n")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.new"
  "// Made by tools/gaugehost/live/page/embed.cmake from the page's files.\n"
  "#include \"tools/gaugehost/live/page_files.h\"\n\n"
  "namespace gaugehost {\nnamespace {\n${arrays}\n"
  "const PageFile files[] = {\n${entries}};\n}  // namespace\n\n"
  "std::span<const PageFile> page_files() { return files; }\n\n}  // namespace gaugehost\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
