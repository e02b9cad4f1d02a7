# Writes OUT, the bytes of the class file CLASS as the elements of a C++ array initialiser, so that
# the JNI backend can define the shell's class in the VM without a class file at run time.
file(READ "${CLASS}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${CLASS}" NAME)
file(WRITE "${OUT}.tmp" "// Generated from ${name} by embed_class.cmake.\n${bytes}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
