# Writes OUT, a C++ source defining hs::NewProjectFiles(): every file under BASE (given as the
# list FILES of paths relative to BASE) with its bytes, so that `hotshell new` needs no files of
# its own at run time.
set(body "")
set(table "")
set(i 0)
foreach(rel IN LISTS FILES)
  file(READ "${BASE}/${rel}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char f${i}[] = {${bytes} 0};\n")
  string(LENGTH "${hex}" len)
  math(EXPR len "${len} / 2")
  string(APPEND table "      {\"${rel}\", std::string_view(reinterpret_cast<const char*>(f${i}), ${len})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from samples/new by embed_files.cmake.
#include \"cli/new_project.h\"

namespace hs {
namespace {
${body}}  // namespace

const std::vector<TemplateFile>& NewProjectFiles() {
  static const std::vector<TemplateFile> files = {
${table}  };
  return files;
}

}  // namespace hs
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
